/*
 * Measures how large each scaled diagonal entry is beside the largest other entry of its row, and
 * decides whether factors computed for earlier values still suit new ones. The measures start from
 * a pass over the entries that gathers two magnitudes per row. A baseline records the outcome for
 * the earlier values, and the later test measures the new values over the same rows and compares.
 */
#include "orvex/scaling/dominance.h"

#include <algorithm>
#include <cmath>

#include "base/extrema.h"

namespace orvex {
namespace {

constexpr double kAllowedRatioGrowth = 2.0;
constexpr double kAllowedCountGrowth = 1.5;
constexpr double kSmallestRelativeDiagonal = 1e-12;

struct RowMagnitudes {
  double diagonal = 0.0;
  double off_diagonal = 0.0;

  [[nodiscard]] double ratio() const {
    // A NaN diagonal fails this comparison and so counts like a zero one.
    if (diagonal > 0.0) return off_diagonal / diagonal;
    return off_diagonal > 0.0 ? base::kInfinity : 0.0;
  }
};

std::vector<RowMagnitudes> row_magnitudes(const CscMatrix& matrix, std::span<const double> scale) {
  std::vector<RowMagnitudes> rows(matrix.n());
  matrix.for_each_entry([&](Index i, Index j, double value) {
    const double magnitude = std::abs(scale[i] * value * scale[j]);
    if (i == j) {
      rows[j].diagonal = magnitude;
    } else {
      // The entry also stands for its mirror image, so it counts in both rows. `std::max` keeps
      // the running maximum when the magnitude is NaN.
      rows[i].off_diagonal = std::max(rows[i].off_diagonal, magnitude);
      rows[j].off_diagonal = std::max(rows[j].off_diagonal, magnitude);
    }
  });
  return rows;
}

}  // namespace

double dominance_ratio(const CscMatrix& matrix, std::span<const double> scale) {
  double largest = 0.0;
  for (const RowMagnitudes& row : row_magnitudes(matrix, scale)) {
    largest = base::max_ignoring_nan(largest, row.ratio());
  }
  return largest;
}

ValueBound value_bound(const CscMatrix& matrix, std::span<const double> scale,
                       const std::vector<bool>& diag_present) {
  const std::vector<RowMagnitudes> rows = row_magnitudes(matrix, scale);
  ValueBound bound{.min_diag = base::kInfinity};
  Index counted = 0;
  for (Index j = 0; j < matrix.n(); ++j) {
    if (!diag_present[j]) continue;
    const double ratio = rows[j].ratio();
    bound.max_ratio = base::max_ignoring_nan(bound.max_ratio, ratio);
    bound.count_over_one += ratio > 1.0 ? 1 : 0;
    bound.min_diag = base::min_ignoring_nan(bound.min_diag, rows[j].diagonal);
    bound.mean_diag += rows[j].diagonal;
    ++counted;
  }
  // An empty set would otherwise report a smallest diagonal of ∞ and divide by zero.
  if (counted == 0) return {};
  bound.mean_diag /= counted;
  return bound;
}

PivotView pivot_view(const CscMatrix& matrix, std::span<const double> scale) {
  const std::vector<RowMagnitudes> rows = row_magnitudes(matrix, scale);
  PivotView view{.weak = std::vector<bool>(rows.size()),
                 .overwhelming = std::vector<bool>(rows.size())};
  for (std::size_t j = 0; j < rows.size(); ++j) {
    // Beside a largest other entry of 1, a diagonal of 1e-9 is weak and one of 1e9 overwhelming.
    // Both comparisons admit equality, so a zero row is both.
    view.weak[j] = rows[j].diagonal <= kWeakDiagonal * rows[j].off_diagonal;
    view.overwhelming[j] = kWeakDiagonal * rows[j].diagonal >= rows[j].off_diagonal;
  }
  return view;
}

ValueBoundBaseline value_bound_baseline(const CscMatrix& matrix, std::span<const double> scale) {
  ValueBoundBaseline baseline{.diag_present = std::vector<bool>(matrix.n())};
  matrix.for_each_entry([&](Index i, Index j, double value) {
    if (i == j && value != 0.0) baseline.diag_present[j] = true;
  });
  // Without factors of the right length only the presence of the diagonal is recorded. `pivots`
  // stays empty, and `holds_for` then rejects any nonempty matrix.
  if (std::ssize(scale) != matrix.n()) return baseline;
  const ValueBound bound = value_bound(matrix, scale, baseline.diag_present);
  // The floor of 1 tolerates growth among small ratios: from 0.1 to 1.9 passes, as the limit is 2
  // · 1.
  baseline.bound = std::max(bound.max_ratio, 1.0);
  baseline.count_over_one = bound.count_over_one;
  baseline.mean_diag = bound.mean_diag;
  baseline.pivots = pivot_view(matrix, scale);
  return baseline;
}

bool ValueBoundBaseline::holds_for(const CscMatrix& matrix, std::span<const double> scale) const {
  const ValueBound now = value_bound(matrix, scale, diag_present);
  // The negated conjunction rejects the factors when a comparison meets a NaN. A diagonal that has
  // become zero since the baseline still counts, and beside a nonzero entry its ratio of ∞ fails
  // any finite bound.
  if (!(now.max_ratio <= kAllowedRatioGrowth * bound &&
        now.count_over_one <= kAllowedCountGrowth * count_over_one &&
        now.min_diag >= kSmallestRelativeDiagonal * mean_diag)) {
    return false;
  }
  // The dominance above counts only rows with a diagonal, and only against the largest ratio. A
  // matching pairs a weak diagonal with an entry of its row, and brings a strong one near 1. A
  // diagonal that turns weak then waits for a partner, and one that was paired and has grown by
  // g leaves a pivot of 1/g beside it once eliminated: weak from g = 1/`kWeakDiagonal` on.
  const PivotView view = pivot_view(matrix, scale);
  if (view.weak.size() != pivots.weak.size()) return false;
  std::size_t moved = 0;
  for (std::size_t j = 0; j < view.weak.size(); ++j) {
    const bool turned_weak = view.weak[j] && !pivots.weak[j];
    const bool outgrew_partner = pivots.weak[j] && view.overwhelming[j];
    moved += turned_weak || outgrew_partner ? 1 : 0;
  }
  // Of 100 rows 20 may move, but not 21.
  return static_cast<double>(moved) <= kWeakShareMove * static_cast<double>(view.weak.size());
}

}  // namespace orvex
