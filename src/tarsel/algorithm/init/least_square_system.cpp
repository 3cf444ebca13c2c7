/*
 * Solves one linear system built from the current constraint Jacobians, with unit shifts on the x
 * and s blocks and a tiny one on each constraint block.
 */
#include "tarsel/algorithm/init/least_square_system.h"

#include "tarsel/state/calculated_quantities.h"

namespace tarsel {
namespace {

constexpr double kConstraintRegularization = 1e-8;

}  // namespace

bool solve_least_square_system(const VozizCalculatedQuantities& cq, bool exact_hessian,
                               AugSystemSolver& aug_solver, const AugRhs& rhs,
                               const AugSolution& solution) {
  AugSystem system{.J_c = cq.curr_jac_c(),
                   .J_d = cq.curr_jac_d(),
                   .W_factor = 0.0,
                   .delta_x = 1.0,
                   .delta_s = 1.0,
                   .delta_c = kConstraintRegularization,
                   .delta_d = kConstraintRegularization};
  // This owner must outlive the solve, because system.W is only a raw pointer into it; W_factor =
  // 0 keeps its values out.
  const SharedSymMatrix hessian = exact_hessian ? cq.curr_exact_hessian() : nullptr;
  system.W = hessian.get();
  const SymSolverStatus status = aug_solver.solve(
      system, rhs, solution, aug_solver.provides_inertia(), rhs.c.dim() + rhs.d.dim());
  return status == SymSolverStatus::Success;
}

}  // namespace tarsel
