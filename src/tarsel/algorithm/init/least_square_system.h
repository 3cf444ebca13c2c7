#pragma once

#include "tarsel/kkt/aug_system_solver.h"

namespace tarsel {

class VozizCalculatedQuantities;

/// Solves the augmented system of the current Jacobians with the identity in place of the Hessian,
/// and just enough regularization to bear dependent constraints. True on success.
///
/// With `exact_hessian` the matrix takes the Hessian's sparsity pattern, though not its values, so
/// that the Newton systems of the run can reuse its symbolic analysis.
[[nodiscard]] bool solve_least_square_system(const VozizCalculatedQuantities& cq,
                                             bool exact_hessian, AugSystemSolver& aug_solver,
                                             const AugRhs& rhs, const AugSolution& solution);

}  // namespace tarsel
