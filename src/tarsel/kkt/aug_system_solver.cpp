#include "tarsel/kkt/aug_system_solver.h"

#include <algorithm>

namespace tarsel {

SymSolverStatus AugSystemSolver::resolve(const AugSystem& system, const AugRhs& rhs,
                                         const AugSolution& sol) {
  return solve(system, rhs, sol, /*check_neg_evals=*/false, 0);
}

SymSolverStatus AugSystemSolver::solve_many(const AugSystem& system, std::span<const AugRhs> rhs,
                                            std::span<const AugSolution> sol, bool check_neg_evals,
                                            Index num_neg_evals_expected) {
  for (std::size_t i = 0; i < std::min(rhs.size(), sol.size()); ++i) {
    const auto status = solve(system, rhs[i], sol[i], check_neg_evals, num_neg_evals_expected);
    if (status != SymSolverStatus::Success) return status;
  }
  return SymSolverStatus::Success;
}

}  // namespace tarsel
