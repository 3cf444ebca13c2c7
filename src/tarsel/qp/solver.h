#pragma once

#include <optional>

#include "tarsel/qp/kkt_solver.h"
#include "tarsel/qp/options.h"
#include "tarsel/qp/problem.h"
#include "tarsel/qp/result.h"

// The entry points of the active-set solver. A working set given to them is only a guess: codes
// that do not fit the bounds are corrected, and an infeasible start leads to elastic mode.

namespace tarsel::qp {

/// Solves from `warm_start`, or without one from the minimiser on the equality rows.
[[nodiscard]] OrQpError<ActiveSetQpResult> solve_warm(QpKktSolver& solver,
                                                      const ActiveSetQpProblem& problem,
                                                      std::optional<QpWarmStart> warm_start,
                                                      const ActiveSetQpOptions& options);

/// Solves from the minimiser on `working_set`, less any members that depend on the others.
[[nodiscard]] OrQpError<ActiveSetQpResult> solve_from_working_set(
    QpKktSolver& solver, const ActiveSetQpProblem& problem, WorkingSet working_set,
    const ActiveSetQpOptions& options);

}  // namespace tarsel::qp
