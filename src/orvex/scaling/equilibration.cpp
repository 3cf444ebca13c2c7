#include "orvex/scaling/equilibration.h"

#include <algorithm>
#include <cmath>

#include "base/vectorized.h"

namespace orvex {
namespace {

using Entry = ScalingScratch::Entry;

constexpr int kMostPasses = 10;
constexpr double kTolerance = 1e-8;
/// Leaves room for the rounding errors of all passes.
constexpr double kContenderMargin = 0.999;

// std::max(running, value) keeps the running maximum when the value is NaN, as is wanted here.

double scaled_magnitude(double row_scale, double value, double column_scale) {
  return std::abs(row_scale * value * column_scale);
}

/// Raises `maxima` to the largest magnitude in each row of S·A·S.
void find_row_maxima(const CscMatrix& matrix, const double* scale, double* maxima) {
  const Index* starts = matrix.col_ptr().data();
  const Index* rows = matrix.row_idx().data();
  const double* values = matrix.values().data();
  for (Index j = 0, n = matrix.n(); j < n; ++j) {
    const double scale_j = scale[j];
    double largest = maxima[j];
    for (Index k = starts[j], end = starts[j + 1]; k < end; ++k) {
      const Index i = rows[k];
      const double magnitude = scaled_magnitude(scale[i], values[k], scale_j);
      maxima[i] = std::max(maxima[i], magnitude);
      largest = std::max(largest, magnitude);
    }
    maxima[j] = largest;
  }
}

void find_row_maxima(std::span<const Entry> entries, const double* scale, double* maxima) {
  for (const auto [i, j, value] : entries) {
    const double magnitude = scaled_magnitude(scale[i], value, scale[j]);
    maxima[i] = std::max(maxima[i], magnitude);
    maxima[j] = std::max(maxima[j], magnitude);
  }
}

/// Lists the entries that may yet be the largest of a row, typically one per row.
///
/// After one pass no scaled entry exceeds 1, so factors only grow, and a row maximum m becomes at
/// least √m. Factor i therefore grows by at most 1/mᵢ in all, and an entry below mᵢ·mⱼ never
/// overtakes the maximum of row i or j.
std::span<const Entry> list_contenders(const CscMatrix& matrix, const double* scale,
                                       const double* maxima, Entry* list) {
  Entry* end = list;
  matrix.for_each_entry([&](Index i, Index j, double value) {
    *end = {i, j, value};
    const double bound = kContenderMargin * maxima[j] * maxima[i];
    end += scaled_magnitude(scale[i], value, scale[j]) < bound ? 0 : 1;
  });
  return {list, end};
}

/// Divides each factor by the root of its row's maximum and clears the maxima. Returns whether all
/// of them were already close to 1.
BASE_VECTORIZED bool rescale(std::span<double> scale, double* maxima) {
  const auto is_settled = [](double m) { return m == 0.0 || std::abs(m - 1.0) < kTolerance; };
  const bool settled = std::all_of(maxima, maxima + scale.size(), is_settled);
  for (std::size_t i = 0; i < scale.size(); ++i) {
    scale[i] /= std::sqrt(maxima[i] + (maxima[i] == 0.0 ? 1.0 : 0.0));
    maxima[i] = 0.0;
  }
  return settled;
}

}  // namespace

Entry* ScalingScratch::room_for_entries(std::size_t count) {
  if (capacity_ < count) {
    entries_ = std::make_unique_for_overwrite<Entry[]>(count);
    capacity_ = count;
  }
  return entries_.get();
}

void ScalingScratch::release_entries() {
  entries_.reset();
  capacity_ = 0;
}

void infnorm_equilibrate(const CscMatrix& matrix, std::vector<double>& scale,
                         ScalingScratch& scratch) {
  scale.assign(matrix.n(), 1.0);
  scratch.per_row.assign(matrix.n(), 0.0);
  double* maxima = scratch.per_row.data();
  find_row_maxima(matrix, scale.data(), maxima);
  if (rescale(scale, maxima)) return;

  find_row_maxima(matrix, scale.data(), maxima);
  const std::span<const Entry> contenders =
      list_contenders(matrix, scale.data(), maxima, scratch.room_for_entries(matrix.nnz()));
  for (int pass = 2; !rescale(scale, maxima) && pass < kMostPasses; ++pass) {
    find_row_maxima(contenders, scale.data(), maxima);
  }
}

double scaled_inf_norm(const CscMatrix& matrix, std::span<const double> scale,
                       ScalingScratch& scratch) {
  scratch.per_row.assign(matrix.n(), 0.0);
  const Index* starts = matrix.col_ptr().data();
  const Index* rows = matrix.row_idx().data();
  const double* values = matrix.values().data();
  double* sums = scratch.per_row.data();
  double norm = 0.0;
  for (Index j = 0, n = matrix.n(); j < n; ++j) {
    const double scale_j = scale[j];
    double sum = sums[j];
    for (Index k = starts[j], end = starts[j + 1]; k < end; ++k) {
      const double magnitude = std::abs(scale_j * (values[k] * scale[rows[k]]));
      sums[rows[k]] += magnitude;
      sum += magnitude;
    }
    norm = std::max(norm, sum);
  }
  return norm;
}

}  // namespace orvex
