#pragma once

#include "tarsel/convex/conic_model.h"
#include "tarsel/convex/result.h"
#include "tarsel/convex/settings.h"

namespace tarsel::convex {

/// The predictor-corrector method on the homogeneous self-dual embedding for exponential and power
/// cones, beside nonnegative and second-order ones. The model's cone comes from `nonsym_cones`.
///
/// Its errors are absolute. A run that fails or reaches the limit after some iterate had an error
/// below √tol returns the best iterate as `OptimalInaccurate`. It keeps no iteration records.
[[nodiscard]] ConvexResult solve_nonsymmetric(const ConicModel& model,
                                              const ConvexSettings& settings);

}  // namespace tarsel::convex
