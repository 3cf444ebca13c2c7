#include "orvex/scaling/equilibration.h"

#include <algorithm>
#include <cmath>

namespace orvex {
namespace {

constexpr int kMostPasses = 10;
constexpr double kTolerance = 1e-8;

// std::max(running, value) keeps the running maximum when the value is NaN, as is wanted here.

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
      const double magnitude = std::abs(scale[i] * values[k] * scale_j);
      maxima[i] = std::max(maxima[i], magnitude);
      largest = std::max(largest, magnitude);
    }
    maxima[j] = largest;
  }
}

/// Divides each factor by the root of its row's maximum and clears the maxima. Returns whether all
/// of them were already close to 1.
bool rescale(std::span<double> scale, double* maxima) {
  const auto is_settled = [](double m) { return m == 0.0 || std::abs(m - 1.0) < kTolerance; };
  const bool settled = std::all_of(maxima, maxima + scale.size(), is_settled);
  for (std::size_t i = 0; i < scale.size(); ++i) {
    scale[i] /= std::sqrt(maxima[i] + (maxima[i] == 0.0 ? 1.0 : 0.0));
    maxima[i] = 0.0;
  }
  return settled;
}

}  // namespace

void infnorm_equilibrate(const CscMatrix& matrix, std::vector<double>& scale,
                         std::vector<double>& scratch) {
  scale.assign(matrix.n(), 1.0);
  scratch.assign(matrix.n(), 0.0);
  for (int pass = 0; pass < kMostPasses; ++pass) {
    find_row_maxima(matrix, scale.data(), scratch.data());
    if (rescale(scale, scratch.data())) return;
  }
}

double scaled_inf_norm(const CscMatrix& matrix, std::span<const double> scale,
                       std::vector<double>& scratch) {
  scratch.assign(matrix.n(), 0.0);
  const Index* starts = matrix.col_ptr().data();
  const Index* rows = matrix.row_idx().data();
  const double* values = matrix.values().data();
  double* sums = scratch.data();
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
