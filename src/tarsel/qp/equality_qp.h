#pragma once

#include <span>
#include <vector>

#include "tarsel/qp/kkt_solver.h"
#include "tarsel/qp/problem.h"
#include "tarsel/qp/working_set.h"

namespace tarsel::qp {

/// The solution of [H + δI, Jᵀ; J, 0]·[primal; multipliers] = rhs for a working set.
struct KktSolution {
  std::vector<double> primal;
  /// One for each constraint of the problem; zero outside the working set.
  std::vector<double> multipliers;
  bool shifted;  ///< Whether δ > 0.
};

/// The minimiser of the objective with every member of `working_set` held at its bound.
[[nodiscard]] OrQpError<KktSolution> solve_equality_qp(QpKktSolver& solver,
                                                       const ActiveSetQpProblem& problem,
                                                       const WorkingSet& working_set,
                                                       const ActiveSetQpOptions& options);

/// The step to that minimiser from a point that is on those bounds and has this `gradient`.
[[nodiscard]] OrQpError<KktSolution> solve_equality_step(QpKktSolver& solver,
                                                         const ActiveSetQpProblem& problem,
                                                         const WorkingSet& working_set,
                                                         std::span<const double> gradient,
                                                         const ActiveSetQpOptions& options);

}  // namespace tarsel::qp
