/*
 * Runs an optimisation and evaluates a sensitivity request from inside its convergence hook, while
 * the finished run is at hand. The hook calls evaluate, which builds a back-solver, translates the
 * pins and then adds the step and the reduced Hessian if they are requested. The helpers write
 * straight into the shared result, so a failure keeps the fields filled before it.
 */
#include "tarsel/sensitivity/solve_with_sensitivity.h"

#include <utility>

#include "base/check.h"
#include "base/format.h"
#include "tarsel/application/solve_run.h"
#include "tarsel/linalg/flat.h"
#include "tarsel/sensitivity/boundcheck.h"
#include "tarsel/sensitivity/optimize_with_hook.h"
#include "tarsel/sensitivity/sens_application.h"

namespace tarsel {
namespace {

using Progress = base::Expected<void, std::string>;

Progress add_step(const SensApplication& sens, const SensRequest& request, SolveRun& run,
                  SensResult& result) {
  auto step = sens.parametric_step(request.deltas.value());
  if (!step) return base::Unexpected{step.error()};
  if (request.sens_boundcheck) {
    const std::vector<double> x = read_flat(*run.cq().require_curr().x);
    // The x block leads the flat vector, so only that part is clipped. Slacks and multipliers keep
    // their first-order values.
    boundcheck(*request.sens_boundcheck, run.nlp(), x, std::span(*step).first(x.size()));
  }
  // Copied before the move below empties `step`. Both results therefore contain the clipped x
  // entries.
  result.dx.emplace(step->begin(), step->begin() + run.n_user_x());
  result.dx_full = std::move(*step);
  return {};
}

Progress add_reduced_hessian(const SensApplication& sens, const SensRequest& request,
                             SensResult& result) {
  if (request.rh_eigendecomp) {
    auto decomposed = sens.compute_reduced_hessian_eigen();
    if (!decomposed) return base::Unexpected{decomposed.error()};
    result.reduced_hessian = std::move(decomposed->matrix);
    result.reduced_hessian_eigenvalues = std::move(decomposed->eigenvalues);
    result.reduced_hessian_eigenvectors = std::move(decomposed->eigenvectors);
  } else {
    auto hessian = sens.compute_reduced_hessian();
    if (!hessian) return base::Unexpected{hessian.error()};
    result.reduced_hessian = std::move(*hessian);
  }
  // Relies on evaluate having stored both scalings already. The matrix is passed as a copy, so the
  // unscaled one stays in the result.
  result.reduced_hessian_scaled = scale_reduced_hessian(
      *result.reduced_hessian, result.pin_g_scaling.value(), result.obj_scaling_factor.value());
  return {};
}

Progress evaluate(const std::shared_ptr<SolveRun>& run, const SensRequest& request,
                  SensResult& result) {
  const auto backsolver = PdSensBacksolver::create(run);
  if (!backsolver) return base::Unexpected{"PdSensBacksolver::new failed: " + backsolver.error()};
  const auto pins = backsolver->pin_kkt_rows(request.pin_constraint_indices);
  if (!pins) return base::Unexpected{pins.error()};
  result.obj_scaling_factor = backsolver->nlp().obj_scaling();
  result.pin_g_scaling = pins->pin_g_scaling;
  // Must be read before the first solve, which factors K again and may replace the shifts of the
  // main loop.
  result.kkt_perturbations = backsolver->perturbation();

  // `sens` keeps a reference to the back-solver, which lives until the end of this function.
  const SensApplication sens(*backsolver, IndexSchurData::from_rows(pins->kkt_rows),
                             request.obj_scal);
  if (request.deltas) {
    // A failed step returns here, so the reduced Hessian is not attempted even if it was
    // requested.
    if (Progress stepped = add_step(sens, request, *run, result); !stepped) return stepped;
  }
  if (request.compute_reduced_hessian) return add_reduced_hessian(sens, request, result);
  return {};
}

}  // namespace

SensResult solve_with_sensitivity(VozizApplication& application, const SensRequest& request,
                                  const std::shared_ptr<TNLP>& problem) {
  const std::size_t n_pins = request.pin_constraint_indices.size();
  // Two deltas for three pins are rejected before any time goes into the optimisation.
  if (request.deltas && request.deltas->size() != n_pins) {
    base::fail(base::format("deltas.len() ({}) must equal pin_constraint_indices.len() ({})",
                            request.deltas->size(), n_pins));
  }
  SensResult result;
  const ApplicationStatus status =
      optimize_with_hook(application, problem, [&](const std::shared_ptr<SolveRun>& run) {
        // A fallback run can call the hook again. Clearing first keeps values or an error of the
        // earlier run from mixing with the new ones.
        result = {};
        if (const Progress done = evaluate(run, request, result); !done)
          result.error = done.error();
      });
  // Set only after the hook has finished, as its reset would wipe the status.
  result.status = status;
  return result;
}

}  // namespace tarsel
