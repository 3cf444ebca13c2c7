#pragma once

#include "tarsel/qp/kkt_solver.h"
#include "tarsel/qp/problem.h"
#include "tarsel/qp/result.h"

namespace tarsel::qp {

/// Solves a problem for which no feasible point is known, through the relaxation
///
///     minimise ½xᵀHx + gᵀx + γ·Σ(s⁻ + s⁺)   subject to   bl ≤ Ax + s⁻ − s⁺ ≤ bu,   s⁻, s⁺ ≥ 0
///
/// and the bounds on x. The problem is `Infeasible` if a slack stays above `feas_tol` at the
/// optimum; the result then holds the point of least penalty.
[[nodiscard]] OrQpError<ActiveSetQpResult> solve_elastic(QpKktSolver& solver,
                                                         const ActiveSetQpProblem& problem,
                                                         const ActiveSetQpOptions& options);

}  // namespace tarsel::qp
