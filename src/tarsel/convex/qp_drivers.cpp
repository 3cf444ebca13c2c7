#include "tarsel/convex/qp_drivers.h"

#include <optional>
#include <utility>

#include "tarsel/convex/bound_rows.h"
#include "tarsel/convex/crossover/crossover.h"
#include "tarsel/convex/equilibration.h"
#include "tarsel/convex/hsde_loop.h"
#include "tarsel/convex/qp_loop.h"
#include "tarsel/convex/row_scaling.h"

namespace tarsel::convex {
namespace {

ConvexResult solve_equilibrated(const ConvexProblem& problem, const ConvexSettings& settings,
                                BackendPolicy policy) {
  const Equilibration equilibration(problem);
  return equilibration.unscale_result(
      solve_qp_ipm(equilibration.scaled_problem(), settings, policy));
}

ConvexResult interior_point_stage(const ConvexProblem& problem, const ConvexSettings& settings,
                                  BackendPolicy policy) {
  if (!settings.equilibrate) return solve_qp_ipm(problem, settings, policy);
  if (!settings.homogeneous) return solve_equilibrated(problem, settings, policy);
  ConvexResult first = solve_qp_ipm(problem, settings, policy);
  if (first.status != ConvexStatus::NumericalFailure) return first;
  ConvexResult second = solve_equilibrated(problem, settings, policy);
  if (second.status != ConvexStatus::NumericalFailure) return second;
  return first;
}

ConvexResult solve_from(const ConvexProblem& problem, ConvexSettings settings,
                        const ConvexWarmStart& warm, BackendPolicy policy) {
  settings.homogeneous = false;
  return solve_with_bound_rows(problem, [&](const ConvexProblem& rows, auto bound_rows) {
    const ConvexWarmStart start = fold_bound_multipliers(problem, bound_rows, warm);
    return run_ipm(qp_model(rows), settings, policy, &start);
  });
}

}  // namespace

ConvexResult run_ipm(const ConicModel& model, const ConvexSettings& settings, BackendPolicy policy,
                     const ConvexWarmStart* warm) {
  if (settings.homogeneous) return hsde_ipm_loop(model, settings, policy);
  std::optional<KktSetup> kkt = setup_kkt(model, settings.static_reg, policy);
  if (!kkt) return zero_failure_result(model.problem);
  return qp_ipm_loop(model, settings, *kkt, warm);
}

ConvexResult solve_qp_ipm(const ConvexProblem& problem, const ConvexSettings& settings,
                          BackendPolicy policy) {
  RowScaling scaling(problem);
  if (std::optional<ConvexResult> verdict = scaling.verdict()) return std::move(*verdict);
  ConvexResult result =
      scaling.solve_with_bound_rows([&](const ConvexProblem& rows, auto /*bound_rows*/) {
        return run_ipm(qp_model(rows), settings, policy);
      });
  return scaling.unscale_result(std::move(result));
}

ConvexResult solve_qp_with_crossover(const ConvexProblem& problem, const ConvexSettings& settings,
                                     BackendPolicy policy) {
  ConvexResult interior = interior_point_stage(problem, settings, policy);
  if (!settings.crossover) return interior;
  return cross_over(problem, std::move(interior), policy);
}

ConvexResult solve_qp_warm(const ConvexProblem& problem, const ConvexSettings& settings,
                           const ConvexWarmStart& warm, BackendPolicy policy) {
  const RowScaling scaling(problem);
  if (std::optional<ConvexResult> verdict = scaling.verdict()) return std::move(*verdict);
  const ConvexWarmStart start = scaling.scale_warm_start(warm);
  if (!settings.equilibrate) {
    return scaling.unscale_result(solve_from(scaling.problem(), settings, start, policy));
  }
  const Equilibration equilibration(scaling.problem());
  return scaling.unscale_result(equilibration.unscale_result(solve_from(
      equilibration.scaled_problem(), settings, equilibration.scale_warm_start(start), policy)));
}

}  // namespace tarsel::convex
