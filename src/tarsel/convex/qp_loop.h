#pragma once

#include "tarsel/common/solver_introspection.h"
#include "tarsel/convex/kkt_setup.h"
#include "tarsel/convex/result.h"
#include "tarsel/convex/verdict.h"

namespace tarsel::convex {

/// Mehrotra's predictor-corrector method on the problem itself, with separate primal and dual step
/// lengths. Unlike the self-dual loop it can start from a guess. Its errors are absolute.
///
/// `kkt` holds the model's KKT system and is refactored in every iteration. Of `warm` only x, y and
/// z are read: an x of the wrong length starts cold, a y or z of the wrong length takes its cold
/// value. With a `judge`, it reports "optimal" or a certificate only where the judge agrees, and
/// iterates on otherwise.
[[nodiscard]] ConvexResult qp_ipm_loop(const ConicModel& model, const ConvexSettings& settings,
                                       KktSetup& kkt, const ConvexWarmStart* warm = nullptr,
                                       SolverDebugger* debugger = nullptr,
                                       const CallerJudge* judge = nullptr);

}  // namespace tarsel::convex
