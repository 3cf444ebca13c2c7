#pragma once

#include "tarsel/convex/result.h"
#include "tarsel/convex/settings.h"

namespace tarsel::convex {

/// Polishes the interior-point solution of a linear program: by the simplex method or, failing
/// that, by the active-set method. The polished result is `Optimal` and keeps the iteration count
/// and records of `interior`.
///
/// Answers `interior` itself when neither method finds a point that is `no_worse`, when the problem
/// has a quadratic term or no rows, and when `interior` is a certificate or a numerical failure.
[[nodiscard]] ConvexResult cross_over(const ConvexProblem& problem, ConvexResult interior,
                                      BackendPolicy policy = BackendPolicy::Default);

/// Whether the worst residual of `candidate` is finite and, up to rounding, at most that of
/// `incumbent`.
[[nodiscard]] bool no_worse(const ConvexProblem& problem, const ConvexResult& candidate,
                            const ConvexResult& incumbent);

}  // namespace tarsel::convex
