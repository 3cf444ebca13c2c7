/*
 * Copies the four blocks to and from one flat array, and reduces the default `resolve` and
 * `solve_many` to the virtual `solve`.
 */
#include "tarsel/kkt/aug_system_solver.h"

#include <algorithm>

#include "tarsel/linalg/flat.h"

namespace tarsel {

void read_flat(const AugRhs& blocks, std::span<double> out) {
  for (const Vector* block : {&blocks.x, &blocks.s, &blocks.c, &blocks.d}) {
    if (block->dim() == 0) continue;
    read_flat(*block, out);
    // Each block starts where the last one ended: sizes 3, 2, 1 and 2 start at 0, 3, 5 and 6.
    out = out.subspan(block->dim());
  }
}

void write_flat(const AugSolution& blocks, std::span<const double> values) {
  for (Vector* block : {&blocks.x, &blocks.s, &blocks.c, &blocks.d}) {
    if (block->dim() == 0) continue;
    write_flat(*block, values);
    values = values.subspan(block->dim());
  }
}

SymSolverStatus AugSystemSolver::resolve(const AugSystem& system, const AugRhs& rhs,
                                         const AugSolution& sol) {
  // No factor is reused here; the expected count 0 has no meaning with the check off.
  return solve(system, rhs, sol, /*check_neg_evals=*/false, 0);
}

SymSolverStatus AugSystemSolver::solve_many(const AugSystem& system, std::span<const AugRhs> rhs,
                                            std::span<const AugSolution> sol, bool check_neg_evals,
                                            Index num_neg_evals_expected) {
  for (std::size_t i = 0; i < std::min(rhs.size(), sol.size()); ++i) {
    const auto status = solve(system, rhs[i], sol[i], check_neg_evals, num_neg_evals_expected);
    // Solutions of earlier pairs stay written, and later pairs are not tried. Empty lists give
    // `Success`.
    if (status != SymSolverStatus::Success) return status;
  }
  return SymSolverStatus::Success;
}

}  // namespace tarsel
