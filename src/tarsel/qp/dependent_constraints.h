#pragma once

#include <vector>

#include "tarsel/linsol/kkt_triplet.h"
#include "tarsel/linsol/sym_linear_solver_backend.h"
#include "tarsel/qp/problem.h"
#include "tarsel/qp/working_set.h"

namespace tarsel::qp {

/// The 0-based rows of `jacobian`, a general matrix of `dim` rows and n columns, without which the
/// others are linearly independent. The backend chooses them if it can; otherwise later rows go.
std::vector<Index> dependent_rows(SymLinearSolverBackend& backend, const KktTriplet& jacobian,
                                  Index n);

/// Thins `working_set` until its gradients are linearly independent, and answers the constraints
/// that it removed.
std::vector<Index> drop_dependent_constraints(SymLinearSolverBackend& backend,
                                              const ActiveSetQpProblem& problem,
                                              WorkingSet& working_set);

}  // namespace tarsel::qp
