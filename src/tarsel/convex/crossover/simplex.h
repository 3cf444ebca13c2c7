#pragma once

#include <optional>

#include "tarsel/convex/result.h"

namespace tarsel::convex {

/// An optimal vertex of a linear program (P is not read) with its multipliers, found by the
/// bounded-variable primal simplex method from `x_start`, whose missing entries are 0.
///
/// Declines when the problem is infeasible or unbounded, or when the method stalls or breaks down.
/// With `TARSEL_SIMPLEX_DEBUG` set it traces its search for feasibility on standard error.
[[nodiscard]] std::optional<ConvexResult> simplex_solve(const ConvexProblem& problem,
                                                        ConstSlice x_start);

}  // namespace tarsel::convex
