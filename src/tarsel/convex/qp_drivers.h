#pragma once

#include <functional>

#include "tarsel/convex/conic_model.h"
#include "tarsel/convex/result.h"
#include "tarsel/convex/settings.h"
#include "tarsel/convex/verdict.h"

// Every outcome of these drivers is a status of the result. They throw only `ProblemTooLarge` and
// `std::bad_alloc`.

namespace tarsel::convex {

/// Runs the self-dual loop when `settings.homogeneous` is set, else the plain loop, which alone
/// reads `warm`. Either reports "optimal" or a certificate only where `judge`, if any, agrees.
[[nodiscard]] ConvexResult run_ipm(const ConicModel& model, const ConvexSettings& settings,
                                   BackendPolicy policy, const ConvexWarmStart* warm = nullptr,
                                   const CallerJudge* judge = nullptr);

/// `first` where its loop did not stop unjudged (see `ConvexSettings::stop_unjudged`). Where it
/// did, the program solved from a cold start on the face that the stopped point holds (see
/// `OptimalFace`), where the caller's judge finds that answer optimal or its ray a certificate;
/// otherwise `again` with the iterations left, counted after those of `first`.
[[nodiscard]] ConvexResult after_unjudged_stop(
    const ConvexProblem& problem, ConvexResult first, const ConvexSettings& settings,
    BackendPolicy policy, const std::function<ConvexResult(const ConvexSettings&)>& again);

/// Solves a QP from a cold start, with its rows of extreme size brought to moderate norms.
[[nodiscard]] ConvexResult solve_qp_ipm(const ConvexProblem& problem,
                                        const ConvexSettings& settings,
                                        BackendPolicy policy = BackendPolicy::Default);

/// The whole cold solve of a QP. With `equilibrate` set, the plain loop runs on the equilibrated
/// problem, and the self-dual loop turns to it after a `NumericalFailure` on the given one. With
/// `crossover` set, the solution of a linear program is then polished to a vertex.
[[nodiscard]] ConvexResult solve_qp_with_crossover(const ConvexProblem& problem,
                                                   const ConvexSettings& settings,
                                                   BackendPolicy policy = BackendPolicy::Default);

/// Solves a QP from a guess by the plain loop, with its rows at unit norm, and on the equilibrated
/// problem if `equilibrate` is set.
[[nodiscard]] ConvexResult solve_qp_warm(const ConvexProblem& problem,
                                         const ConvexSettings& settings,
                                         const ConvexWarmStart& warm,
                                         BackendPolicy policy = BackendPolicy::Default);

}  // namespace tarsel::convex
