/*
 * Runs one nonlinear solve together with its sensitivity computation in a single call. The request
 * is assembled and checked first, then the problem builds a fresh application and bridge, the
 * solve runs, and the usual `(x, info)` gains the sensitivity keys.
 */
#include "tarsel/py/solve_with_sens.h"

#include <utility>

#include "tarsel/py/sensitivity_values.h"
#include "tarsel/sensitivity/solve_with_sensitivity.h"

namespace tarsel::py {
namespace {

// Deltas that are given must match the pins in number, even when a reduced Hessian is wanted too.
// Without deltas the Hessian must be asked for, or there would be nothing to compute.
void check_request(const SensRequest& request) {
  if (request.deltas) {
    check_delta_count(request.deltas->size(), request.pin_constraint_indices.size());
  } else if (!request.compute_reduced_hessian) {
    raise_value_error("solve_with_sens: pass deltas=..., compute_reduced_hessian=True, or both");
  }
}

void add_sensitivity(Dict& info, const SensResult& sens) {
  info.set("dx", sens.dx);
  info.set("dx_full", sens.dx_full);
  info.set("reduced_hessian", sens.reduced_hessian);
  info.set("reduced_hessian_scaled", sens.reduced_hessian_scaled);
  info.set("obj_scaling_factor", sens.obj_scaling_factor);
  info.set("pin_g_scaling", sens.pin_g_scaling);
  info.set("kkt_perturbations",
           sens.kkt_perturbations ? perturbation_array(*sens.kkt_perturbations) : Object::none());
  info.set("reduced_hessian_eigenvalues", sens.reduced_hessian_eigenvalues);
  info.set("reduced_hessian_eigenvectors", sens.reduced_hessian_eigenvectors);
  info.set("sens_error", sens.error);
}

}  // namespace

SolveResult solve_with_sens(PyProblem& problem, const Object& x0,
                            const std::vector<std::int64_t>& pin_constraint_indices,
                            std::optional<std::vector<double>> deltas, bool compute_reduced_hessian,
                            bool rh_eigendecomp, bool sens_boundcheck, double sens_bound_eps,
                            double obj_scal, const Object& lagrange, const Object& zl,
                            const Object& zu) {
  const SensRequest request{
      .pin_constraint_indices = collect_pin_indices(pin_constraint_indices, problem.m()),
      .deltas = std::move(deltas),
      .compute_reduced_hessian = compute_reduced_hessian || rh_eigendecomp,
      .rh_eigendecomp = rh_eigendecomp,
      .sens_boundcheck = sens_boundcheck ? std::optional(sens_bound_eps) : std::nullopt,
      .obj_scal = obj_scal,
  };
  // Comes before `build_application`, so that a bad request fails before the bridge calls the
  // user's structure methods.
  check_request(request);

  PreparedSolve prepared = problem.build_application(x0, lagrange, zl, zu);
  const SensResult sens = solve_with_sensitivity(prepared.application, request, prepared.bridge);
  // Must follow the solve, which leaves the solution in the bridge for `solve_result` to take out.
  SolveResult result = solve_result(sens.status, prepared.application.statistics, *prepared.bridge);
  add_sensitivity(result.second, sens);
  return result;
}

}  // namespace tarsel::py
