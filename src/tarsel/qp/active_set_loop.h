#pragma once

#include "tarsel/qp/kkt_solver.h"
#include "tarsel/qp/problem.h"
#include "tarsel/qp/result.h"

// The primal active-set method. Each of these takes a feasible start that lies on the rows of its
// working set, and answers `Optimal`, `Unbounded` or `MaxIter`.

namespace tarsel::qp {

/// For any problem. Without `use_schur` it also turns to Bland's rule when the objective stalls,
/// and recovers from a linearly dependent working set.
[[nodiscard]] OrQpError<ActiveSetQpResult> active_set_loop(QpKktSolver& solver,
                                                           const ActiveSetQpProblem& problem,
                                                           QpWarmStart start,
                                                           const ActiveSetQpOptions& options);

/// For a problem whose rows are all equalities and all held: the bare method, without
/// anti-cycling, recovery or a test for unboundedness.
[[nodiscard]] OrQpError<ActiveSetQpResult> bound_active_set_loop(QpKktSolver& solver,
                                                                 const ActiveSetQpProblem& problem,
                                                                 QpWarmStart start,
                                                                 const ActiveSetQpOptions& options);

/// The start at x that holds every equality row and every bound within `tolerance`.
[[nodiscard]] QpWarmStart start_at(const ActiveSetQpProblem& problem, std::vector<double> x,
                                   double tolerance);

}  // namespace tarsel::qp
