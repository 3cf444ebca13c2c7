#pragma once

#include <vector>

#include "tarsel/linsol/sym_linear_solver_backend.h"
#include "tarsel/qp/problem.h"
#include "tarsel/qp/working_set.h"

namespace tarsel::qp {

/// Thins `working_set` until its gradients are linearly independent, and answers the constraints
/// that it removed. The backend chooses them if it can; otherwise the later ones go.
std::vector<Index> drop_dependent_constraints(SymLinearSolverBackend& backend,
                                              const ActiveSetQpProblem& problem,
                                              WorkingSet& working_set);

}  // namespace tarsel::qp
