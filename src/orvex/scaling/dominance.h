#pragma once

#include <span>
#include <vector>

#include "orvex/sparse/csc_matrix.h"

/// How diagonally dominant B = S·A·S is. The ratio of row j is max over i ≠ j of |bᵢⱼ| / |bⱼⱼ|: ∞
/// when only the diagonal entry is zero, and 0 for a zero row.
namespace orvex {

/// The largest ratio of any row.
[[nodiscard]] double dominance_ratio(const CscMatrix& matrix, std::span<const double> scale);

/// The dominance of a chosen set of rows; all zero when the set is empty.
struct ValueBound {
  double max_ratio = 0.0;
  Index count_over_one = 0;  ///< Rows whose ratio exceeds 1.
  double min_diag = 0.0;
  double mean_diag = 0.0;
};

[[nodiscard]] ValueBound value_bound(const CscMatrix& matrix, std::span<const double> scale,
                                     const std::vector<bool>& diag_present);

/// The dominance that scaling factors achieve on the matrix for which they were computed.
struct ValueBoundBaseline {
  std::vector<bool> diag_present;  ///< The rows with a nonzero diagonal entry; only they count.
  double bound = 1.0;              ///< Their largest ratio, at least 1.
  Index count_over_one = 0;
  double mean_diag = 0.0;

  /// Whether the factors do nearly as well on new values in the same pattern.
  [[nodiscard]] bool holds_for(const CscMatrix& matrix, std::span<const double> scale) const;
};

[[nodiscard]] ValueBoundBaseline value_bound_baseline(const CscMatrix& matrix,
                                                      std::span<const double> scale);

}  // namespace orvex
