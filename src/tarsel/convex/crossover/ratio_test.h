#pragma once

#include "tarsel/convex/crossover/simplex_state.h"

namespace tarsel::convex {

/// A way to leave the current point: as the entering variable moves by t, the basic variable of
/// position i moves by −t·αᵢ.
struct SimplexEdge {
  ConstSlice d;      ///< The entering variable's `ftran_column`.
  double direction;  ///< +1 or −1.
  double length;     ///< The distance to the entering variable's own bound; may be infinite.

  [[nodiscard]] double alpha(std::size_t i) const { return direction * d[i]; }
};

/// Which of several equally near variables leaves the basis.
enum class TieRule : std::uint8_t {
  LargestPivot,
  LowestIndex,  ///< Bland's rule.
};

/// Stops where a basic variable would leave its range, or move further from it.
[[nodiscard]] RatioOutcome feasible_ratio_test(const SimplexState& state, const SimplexEdge& edge,
                                               TieRule rule);

/// Stops where a basic variable first meets a bound, from either side. Ties go by Bland's rule.
[[nodiscard]] RatioOutcome short_step_ratio_test(const SimplexState& state,
                                                 const SimplexEdge& edge);

/// Passes bounds for as long as the sum of infeasibilities falls; `slope` is its rate at t = 0.
[[nodiscard]] RatioOutcome long_step_ratio_test(const SimplexState& state, const SimplexEdge& edge,
                                                double slope);

}  // namespace tarsel::convex
