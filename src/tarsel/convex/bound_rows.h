#pragma once

#include <cstddef>
#include <vector>

#include "tarsel/convex/problem.h"
#include "tarsel/convex/result.h"

namespace tarsel::convex {

/// The inequality row that stands for one bound: x_var ≤ ub, or −x_var ≤ −lb.
struct BoundRow {
  std::size_t row = 0;
  std::size_t var = 0;
  bool is_upper = false;

  bool operator==(const BoundRow&) const = default;
};

/// A problem whose bounds have become its last inequality rows.
struct ProblemWithBoundRows {
  ConvexProblem problem;
  std::vector<BoundRow> bound_rows;  ///< By variable, the upper bound before the lower.
};

[[nodiscard]] ProblemWithBoundRows bounds_to_rows(const ConvexProblem& problem);
/// The same without a copy of the matrices.
[[nodiscard]] ProblemWithBoundRows bounds_to_rows(ConvexProblem&& problem);

/// Moves the multipliers of the bound rows from z into z_lb and z_ub.
[[nodiscard]] ConvexResult recover_qp_solution(const ConvexProblem& problem,
                                               std::span<const BoundRow> bound_rows,
                                               ConvexResult result);
/// The same for a problem of n variables and m_ineq inequality rows.
[[nodiscard]] ConvexResult recover_qp_solution(std::size_t n, std::size_t m_ineq,
                                               std::span<const BoundRow> bound_rows,
                                               ConvexResult result);

/// The reverse, for a warm start: z is cut or padded with zeros to the problem's own rows and
/// followed by the bound multipliers. Without bound rows it stays as it is.
[[nodiscard]] ConvexWarmStart fold_bound_multipliers(const ConvexProblem& problem,
                                                     std::span<const BoundRow> bound_rows,
                                                     ConvexWarmStart warm);

/// Solves `problem` by `solve(problem without bounds, its bound rows)`, which returns a result.
template <typename Solve>
[[nodiscard]] ConvexResult solve_with_bound_rows(const ConvexProblem& problem, Solve solve) {
  if (!problem.has_bounds()) return solve(problem, std::span<const BoundRow>());
  const ProblemWithBoundRows converted = bounds_to_rows(problem);
  const std::span<const BoundRow> bound_rows = converted.bound_rows;
  return recover_qp_solution(problem, bound_rows, solve(converted.problem, bound_rows));
}

/// The same for a problem that is not needed afterwards, which saves a copy of its matrices.
template <typename Solve>
[[nodiscard]] ConvexResult solve_with_bound_rows(ConvexProblem&& problem, Solve solve) {
  if (!problem.has_bounds()) return solve(problem, std::span<const BoundRow>());
  const std::size_t n = problem.n;
  const std::size_t m_ineq = problem.m_ineq();
  const ProblemWithBoundRows converted = bounds_to_rows(std::move(problem));
  const std::span<const BoundRow> bound_rows = converted.bound_rows;
  return recover_qp_solution(n, m_ineq, bound_rows, solve(converted.problem, bound_rows));
}

}  // namespace tarsel::convex
