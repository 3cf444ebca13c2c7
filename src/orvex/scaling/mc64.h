#pragma once

#include <vector>

#include "orvex/scaling/strategy.h"
#include "orvex/scaling/weighted_matching.h"
#include "orvex/sparse/csc_matrix.h"

namespace orvex {

/// The assignment for the costs cᵢⱼ = `col_max[j]` − ln|aᵢⱼ|, which maximizes the product of the
/// matched magnitudes.
struct Mc64Matching : Assignment {
  std::vector<double> col_max;  ///< max over i of ln|aᵢⱼ|; −∞ for a zero column.
};

/// Matches the nonzero entries of the full symmetric matrix. `ORVEX_MC64_TRACE` reports each call.
[[nodiscard]] Mc64Matching mc64_matching(const CscMatrix& matrix);

/// Sets `scale` to the geometric mean of the matching's row and column factors, and to 1 for
/// unmatched variables. Under a complete matching no entry of S·A·S exceeds 1 in magnitude.
ScalingOutcome mc64_symmetric_scale(const Mc64Matching& matching, std::vector<double>& scale);

}  // namespace orvex
