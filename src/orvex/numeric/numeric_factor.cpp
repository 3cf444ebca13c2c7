#include "orvex/numeric/numeric_factor.h"

#include <algorithm>
#include <cmath>

namespace orvex {
namespace {

/// The extremes widened by the eigenvalues of a front's D. NaN, as second operand, never wins.
PivotExtremes including_pivots(PivotExtremes extremes, const FrontFactor& front) {
  const double* d = front.d();
  const double* subdiag = front.subdiag();
  for (Index j = 0; j < front.nelim; ++j) {
    double smaller = std::abs(d[j]);
    double larger = smaller;
    if (subdiag[j] != 0.0) {
      const PivotBlock block{d[j], subdiag[j], d[j + 1]};
      larger = block.spectral_radius();
      smaller = larger > 0.0 ? std::abs(block.determinant()) / larger : 0.0;
      ++j;
    }
    extremes = {std::min(extremes.min, smaller), std::max(extremes.max, larger)};
  }
  return extremes;
}

/// How far errors of sizes `first` and `second` in the diagonal of a 2×2 block, and their
/// geometric mean in its off-diagonal entry, move its eigenvalue of least magnitude: each by the
/// weight that the eigenvector gives its row. Beside a huge entry, the small eigenvalue is that of
/// the other row, whatever the rounding of the huge one.
double smaller_eigenvalue_noise(const PivotBlock& block, double first, double second) {
  const double radius = block.spectral_radius();
  if (!(radius > 0.0)) return std::max(first, second);
  const double larger = block.a + block.c < 0.0 ? -radius : radius;
  const double smaller = block.determinant() / larger;
  // Of the two forms of its eigenvector, the longer one is the accurate one.
  double x = smaller - block.c;
  double y = block.b;
  if (std::hypot(block.b, smaller - block.a) > std::hypot(x, y)) {
    x = block.b;
    y = smaller - block.a;
  }
  const double length = x * x + y * y;
  if (!(length > 0.0)) return std::max(first, second);
  const double root = std::sqrt(x * x / length * first) + std::sqrt(y * y / length * second);
  return root * root;
}

}  // namespace

void FactorStatistics::add(const FactoredFront& front, Index delayed_in) {
  const std::size_t nelim = front.factor.nelim;
  add({.inertia = front.counts.inertia,
       .pivots = including_pivots(pivots, front.factor),
       .factor_nnz = (front.factor.nrow - nelim) * nelim + nelim * (nelim + 1) / 2,
       .perturbed = static_cast<std::size_t>(front.counts.n_perturbed),
       .total_delayed = static_cast<std::size_t>(delayed_in),
       .max_delayed = delayed_in,
       .largest_front = front.factor.nrow,
       .pivots_modified = front.counts.pivots_modified});
}

void FactorStatistics::add(const FactorStatistics& other) {
  inertia += other.inertia;
  pivots = {std::min(pivots.min, other.pivots.min), std::max(pivots.max, other.pivots.max)};
  factor_nnz += other.factor_nnz;
  perturbed += other.perturbed;
  cascade_break_forced += other.cascade_break_forced;
  root_forced += other.root_forced;
  total_delayed += other.total_delayed;
  joined_delayed += other.joined_delayed;
  max_delayed = std::max(max_delayed, other.max_delayed);
  largest_front = std::max(largest_front, other.largest_front);
  pivots_modified |= other.pivots_modified;
}

std::vector<double> NumericFactor::input_scale() const {
  std::vector<double> by_input(scale.size());
  for (Index k = 0; k < n(); ++k) by_input[perm[k]] = scale[k];
  return by_input;
}

PivotDoubt NumericFactor::pivots_within_rounding() const {
  RoundingDoubt doubt(n(), scale);
  PivotDoubt count;
  for (const SupernodeFactor& node : supernodes) count += doubt.add(node);
  return count;
}

RoundingDoubt::RoundingDoubt(Index n, std::span<const double> scale)
    : updates_(static_cast<std::size_t>(n), 0.0),
      terms_(static_cast<std::size_t>(n), 0),
      scale_(scale) {}

PivotDoubt RoundingDoubt::add(const SupernodeFactor& node) {
  // The computed factors are those of the matrix moved by the rounding of each update; on the
  // diagonal, summing t products rounds by at most t units in the last place of the sum of their
  // sizes, and each product l²·d carries the rounding of its multipliers and its pivot as well,
  // some four units of its own. A pivot no larger than that may owe its sign to the rounding, and
  // one no larger than `kSuspectFactor` times it to the rounding of the entries that its terms
  // were made from. The front sums its own updates by its rows, side by side, and adds them to the
  // rows past its pivots at the end.
  constexpr double kUnit = 4 * 0x1p-53;
  constexpr double kSuspectFactor = 0x1p18;
  const FrontFactor& front = node.front;
  thread_local std::vector<double> sizes;
  thread_local std::vector<double> counts;
  sizes.assign(static_cast<std::size_t>(front.nrow), 0.0);
  counts.assign(static_cast<std::size_t>(front.nrow), 0.0);
  double* const size = sizes.data();
  double* const count = counts.data();
  const auto rounding = [&](Index i) {
    const Index row = node.row(i);
    return (static_cast<double>(terms_[row]) + count[i] + 1.0) * kUnit * (updates_[row] + size[i]);
  };
  PivotDoubt doubtful;
  // The whole sum of a pivot's row, |d| included, in the units of the input matrix.
  const auto measure = [&](Index i, double pivot) {
    if (scale_.empty()) return;
    const Index row = node.row(i);
    const double s = scale_[static_cast<std::size_t>(row)];
    const double sum = (updates_[row] + size[i] + pivot) / (s * s);
    doubtful.largest_unscaled_sum = base::max_ignoring_nan(doubtful.largest_unscaled_sum, sum);
  };
  // A pivot that came out exactly zero from sums that rounded may have lost its sign to the
  // rounding: it is as suspect as any, though within the rounding only where it was not zero.
  const auto judge = [&](double pivot, double noise, std::size_t pivots) {
    if (pivot == 0.0) {
      doubtful.suspect += noise > 0.0 ? pivots : 0;
      doubtful.rounded_zeros += noise > 0.0 ? pivots : 0;
      return;
    }
    doubtful.within_rounding += pivot <= noise ? pivots : 0;
    doubtful.suspect += pivot <= kSuspectFactor * noise ? pivots : 0;
  };
  const double* d = front.d();
  const double* subdiag = front.subdiag();
  for (Index j = 0; j < front.nelim; ++j) {
    const double* l = front.column(j);
    if (subdiag[j] == 0.0) {
      judge(std::abs(d[j]), rounding(j), 1);
      measure(j, std::abs(d[j]));
      if (d[j] != 0.0) doubtful.log_magnitude += std::log(std::abs(d[j]));
      const double weight = std::abs(d[j]);
      for (Index i = j + 1; i < front.nrow; ++i) {
        size[i] += l[i] != 0.0 ? l[i] * l[i] * weight : 0.0;
        count[i] += l[i] != 0.0 ? 1.0 : 0.0;
      }
      continue;
    }
    const PivotBlock block{d[j], subdiag[j], d[j + 1]};
    const double larger = block.spectral_radius();
    const double smaller = larger > 0.0 ? std::abs(block.determinant()) / larger : 0.0;
    const double noise = smaller_eigenvalue_noise(block, rounding(j), rounding(j + 1));
    judge(smaller, noise, 2);
    measure(j, std::abs(d[j]));
    measure(j + 1, std::abs(d[j + 1]));
    const double determinant = block.determinant();
    if (determinant != 0.0) doubtful.log_magnitude += std::log(std::abs(determinant));
    const double* m = front.column(j + 1);
    const double a = std::abs(d[j]);
    const double b = 2.0 * std::abs(subdiag[j]);
    const double c = std::abs(d[j + 1]);
    for (Index i = j + 2; i < front.nrow; ++i) {
      const double first = std::abs(l[i]);
      const double second = std::abs(m[i]);
      const bool some = first != 0.0 || second != 0.0;
      size[i] += some ? first * first * a + first * second * b + second * second * c : 0.0;
      count[i] += some ? 2.0 : 0.0;
    }
    ++j;
  }
  for (Index i = front.nelim; i < front.nrow; ++i) {
    if (count[i] == 0.0) continue;
    const Index row = node.row(i);
    updates_[row] += size[i];
    terms_[row] += static_cast<Index>(count[i]);
  }
  return doubtful;
}

double NumericFactor::largest_unscaled_sum() const {
  const auto size = static_cast<std::size_t>(n());
  std::vector<double> sums(size, 0.0);
  for (const SupernodeFactor& node : supernodes) {
    const FrontFactor& front = node.front;
    const double* d = front.d();
    const double* subdiag = front.subdiag();
    for (Index j = 0; j < front.nelim; ++j) {
      if (subdiag[j] == 0.0) {
        sums[node.row(j)] += std::abs(d[j]);
        for (Index i = j + 1; i < front.nrow; ++i) {
          const double l = front.column(j)[i];
          sums[node.row(i)] += l * l * std::abs(d[j]);
        }
        continue;
      }
      sums[node.row(j)] += std::abs(d[j]);
      sums[node.row(j + 1)] += std::abs(d[j + 1]);
      for (Index i = j + 2; i < front.nrow; ++i) {
        const double first = std::abs(front.column(j)[i]);
        const double second = std::abs(front.column(j + 1)[i]);
        sums[node.row(i)] += first * first * std::abs(d[j]) +
                             2.0 * first * second * std::abs(subdiag[j]) +
                             second * second * std::abs(d[j + 1]);
      }
      ++j;
    }
  }
  const bool scaled = scaling_outcome.kind != ScalingOutcome::Kind::Identity;
  double largest = 0.0;
  for (std::size_t k = 0; k < size; ++k) {
    const double unscaled = scaled ? sums[k] / (scale[k] * scale[k]) : sums[k];
    largest = std::max(largest, unscaled);
  }
  return largest;
}

FactorTriplets NumericFactor::triplets(bool include_values) const {
  FactorTriplets result{.perm = {perm.begin(), perm.end()}};
  const std::size_t count = statistics.factor_nnz - perm.size();
  result.rows.reserve(count);
  result.cols.reserve(count);
  if (include_values) result.values.emplace().reserve(count);
  for (const SupernodeFactor& node : supernodes) {
    for (Index j = 0; j < node.front.nelim; ++j) {
      for (Index i = j + 1; i < node.front.nrow; ++i) {
        result.rows.push_back(node.row(i));
        result.cols.push_back(node.row(j));
        if (include_values) result.values->push_back(node.front.column(j)[i]);
      }
    }
  }
  return result;
}

}  // namespace orvex
