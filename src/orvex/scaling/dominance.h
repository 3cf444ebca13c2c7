#pragma once

#include <span>
#include <vector>

#include "orvex/sparse/csc_matrix.h"

/// How diagonally dominant B = S·A·S is. The ratio of row j is max over i ≠ j of |bᵢⱼ| / |bⱼⱼ|: ∞
/// when only the diagonal entry is zero, and 0 for a zero row.
namespace orvex {

/// A diagonal entry this much smaller than the largest entry of its row fails the pivot test of the
/// default tolerance, and so is delayed unless a partner is eliminated with it. A zero diagonal is
/// weak too.
inline constexpr double kWeakDiagonal = 1e-8;
/// A share of the rows by which the weak ones may move before a choice of scaling made for them,
/// or a matching's factors kept for them, is revisited.
inline constexpr double kWeakShareMove = 0.2;

/// The largest ratio of any row.
[[nodiscard]] double dominance_ratio(const CscMatrix& matrix, std::span<const double> scale);

/// The dominance of a chosen set of rows; all zero when the set is empty.
struct ValueBound {
  double max_ratio = 0.0;
  Index count_over_one = 0;  ///< Rows whose ratio exceeds 1.
  double min_diag = 0.0;
  double mean_diag = 0.0;
};

/// What pivots see of B = S·A·S, row by row: whether the diagonal is weak beside the largest entry
/// of the row, and whether it is so large beside them that it would leave a weak pivot in the row
/// of a partner eliminated after it.
struct PivotView {
  std::vector<bool> weak;
  std::vector<bool> overwhelming;
};

[[nodiscard]] PivotView pivot_view(const CscMatrix& matrix, std::span<const double> scale);

[[nodiscard]] ValueBound value_bound(const CscMatrix& matrix, std::span<const double> scale,
                                     const std::vector<bool>& diag_present);

/// The dominance that scaling factors achieve on the matrix for which they were computed, and what
/// its pivots see.
struct ValueBoundBaseline {
  std::vector<bool> diag_present;  ///< The rows with a nonzero diagonal entry; only they count.
  double bound = 1.0;              ///< Their largest ratio, at least 1.
  Index count_over_one = 0;
  double mean_diag = 0.0;
  PivotView pivots;

  /// Whether the factors do nearly as well on new values in the same pattern: the dominance of the
  /// rows with a diagonal has not fallen far, and few rows have turned weak, or from weak to
  /// overwhelming.
  [[nodiscard]] bool holds_for(const CscMatrix& matrix, std::span<const double> scale) const;
};

[[nodiscard]] ValueBoundBaseline value_bound_baseline(const CscMatrix& matrix,
                                                      std::span<const double> scale);

}  // namespace orvex
