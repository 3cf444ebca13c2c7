#pragma once

#include <span>
#include <vector>

#include "orvex/scaling/equilibration.h"
#include "orvex/scaling/mc64.h"
#include "orvex/scaling/strategy.h"
#include "orvex/sparse/csc_matrix.h"

namespace orvex {

/// A strategy with the data that it may draw on.
struct ScalingRequest {
  ScalingStrategy strategy = ScalingStrategy::Auto;
  std::span<const double> external;        ///< The factors of `External`.
  const Mc64Matching* matching = nullptr;  ///< If known, it saves computing the matching.
  /// Equilibration delayed half of the columns of an earlier matrix of the pattern, so that fewer
  /// weak diagonals make `Auto` consider the matching.
  bool delayed_before = false;
};

/// Sets `scale` to the diagonal of S. The one failure is external
/// factors of the wrong length.
[[nodiscard]] Result<ScalingOutcome> compute_scaling(const CscMatrix& matrix,
                                                     const ScalingRequest& request,
                                                     std::vector<double>& scale,
                                                     ScalingScratch& scratch);

/// Whether `Auto` considers the matching: for the arrow shape (many columns with nothing but a
/// diagonal entry, and at least one long column), or where many rows of the equilibrated matrix
/// have a zero diagonal entry or one so small beside the largest entry of the row that it would be
/// delayed as a pivot of its own; fewer such rows where `delayed_before`.
[[nodiscard]] bool auto_prefers_mc64(const CscMatrix& matrix, bool delayed_before = false);

}  // namespace orvex
