#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tarsel/py/problem.h"

namespace tarsel::py {

/// `Problem.solve_with_sens`. It changes nothing in `problem` but, like `solve`, has it to itself.
/// Unlike `solve` it keeps the interpreter lock.
SolveResult solve_with_sens(PyProblem& problem, const Object& x0,
                            const std::vector<std::int64_t>& pin_constraint_indices,
                            std::optional<std::vector<double>> deltas, bool compute_reduced_hessian,
                            bool rh_eigendecomp, bool sens_boundcheck, double sens_bound_eps,
                            double obj_scal, const Object& lagrange, const Object& zl,
                            const Object& zu);

}  // namespace tarsel::py
