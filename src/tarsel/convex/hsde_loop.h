#pragma once

#include "tarsel/convex/conic_model.h"
#include "tarsel/convex/result.h"
#include "tarsel/convex/settings.h"

namespace tarsel::convex {

/// Mehrotra's predictor-corrector method on the homogeneous self-dual embedding, for nonnegative,
/// second-order and semidefinite cones. It needs no starting point and finds certificates of
/// infeasibility.
[[nodiscard]] ConvexResult hsde_ipm_loop(const ConicModel& model, const ConvexSettings& settings,
                                         BackendPolicy policy);

}  // namespace tarsel::convex
