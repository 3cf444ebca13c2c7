#pragma once

#include "tarsel/convex/conic_model.h"
#include "tarsel/convex/result.h"
#include "tarsel/convex/settings.h"
#include "tarsel/convex/verdict.h"

namespace tarsel::convex {

/// Mehrotra's predictor-corrector method on the homogeneous self-dual embedding, for nonnegative,
/// second-order and semidefinite cones. It needs no starting point and finds certificates of
/// infeasibility. With a `judge`, it reports "optimal" or a certificate only where the judge
/// agrees, iterating on otherwise, and judges a breakdown close to a solution by it as well.
[[nodiscard]] ConvexResult hsde_ipm_loop(const ConicModel& model, const ConvexSettings& settings,
                                         BackendPolicy policy, const CallerJudge* judge = nullptr);

}  // namespace tarsel::convex
