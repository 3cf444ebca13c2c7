#pragma once

#include <span>

#include "tarsel/convex/cones/cone_spec.h"
#include "tarsel/convex/result.h"
#include "tarsel/convex/settings.h"

namespace tarsel::convex {

/// Solves a problem over nonnegative, second-order and semidefinite cones as it stands.
[[nodiscard]] ConvexResult solve_socp_symmetric(const ConvexProblem& problem,
                                                std::span<const ConeSpec> cones,
                                                const ConvexSettings& settings);

/// Solves a problem whose inequality rows `cones` cover in order, by the method that its cones call
/// for: where every cone is nonnegative, as `solve_qp_with_crossover` solves a QP, without the
/// crossover. Sparse semidefinite blocks are decomposed first; their z is then only known to have a
/// positive-semidefinite completion.
///
/// A list that does not cover the rows, or that mixes semidefinite with exponential or power cones,
/// gives `NumericalFailure`. Throws `ProblemTooLarge`.
[[nodiscard]] ConvexResult solve_conic(const ConvexProblem& problem,
                                       std::span<const ConeSpec> cones,
                                       const ConvexSettings& settings);

}  // namespace tarsel::convex
