/*
 * Rewrites variable bounds as inequality rows and carries multipliers between the two forms. The
 * conversion appends a row for each bound that is present and lists it in `bound_rows`. That list
 * then guides a warm start into the larger problem and the result back out of it. Both ways rely
 * on the bound rows standing behind the problem's own rows, in the order of the list.
 */
#include "tarsel/convex/bound_rows.h"

#include <utility>

namespace tarsel::convex {

ProblemWithBoundRows bounds_to_rows(const ConvexProblem& problem) {
  return bounds_to_rows(ConvexProblem(problem));
}

ProblemWithBoundRows bounds_to_rows(ConvexProblem&& given) {
  ProblemWithBoundRows converted{std::move(given), {}};
  ConvexProblem& rows = converted.problem;
  // This holds the bounds for the loop below, while the converted problem gives them up.
  const ConvexProblem problem{.lb = std::move(rows.lb), .ub = std::move(rows.ub), .n = rows.n};
  rows.lb = {};
  rows.ub = {};
  // Untouched, the room for absent bounds costs no memory.
  const std::size_t most_bounds = problem.lb.size() + problem.ub.size();
  rows.G.reserve(rows.G.size() + most_bounds);
  rows.h.reserve(rows.h.size() + most_bounds);
  converted.bound_rows.reserve(most_bounds);
  for (std::size_t j = 0; j < problem.n; ++j) {
    if (problem.has_upper(j)) {
      // With three rows of its own and 1 ≤ x_2 ≤ 5, the problem gets row 3 for x_2 ≤ 5 and row 4
      // for −x_2 ≤ −1.
      const std::size_t row = append_unit_row(j, 1.0, problem.ub[j], rows.G, rows.h);
      converted.bound_rows.push_back({.row = row, .var = j, .is_upper = true});
    }
    if (problem.has_lower(j)) {
      const std::size_t row = append_unit_row(j, -1.0, -problem.lb[j], rows.G, rows.h);
      converted.bound_rows.push_back({.row = row, .var = j, .is_upper = false});
    }
  }
  return converted;
}

ConvexResult recover_qp_solution(const ConvexProblem& problem, std::span<const BoundRow> bound_rows,
                                 ConvexResult result) {
  return recover_qp_solution(problem.n, problem.m_ineq(), bound_rows, std::move(result));
}

ConvexResult recover_qp_solution(std::size_t n, std::size_t m_ineq,
                                 std::span<const BoundRow> bound_rows, ConvexResult result) {
  // A variable without a bound on a side keeps the multiplier 0 there.
  result.z_lb.assign(n, 0.0);
  result.z_ub.assign(n, 0.0);
  for (const auto& [row, var, is_upper] : bound_rows) {
    (is_upper ? result.z_ub : result.z_lb)[var] = result.z[row];
  }
  // The cut must come last, because the loop above still reads the rows that it removes.
  result.z.resize(m_ineq);
  return result;
}

ConvexWarmStart fold_bound_multipliers(const ConvexProblem& problem,
                                       std::span<const BoundRow> bound_rows, ConvexWarmStart warm) {
  if (bound_rows.empty()) return warm;
  warm.z.resize(problem.m_ineq());
  for (const BoundRow& bound : bound_rows) {
    const std::vector<double>& multipliers = bound.is_upper ? warm.z_ub : warm.z_lb;
    // Appending in list order puts each multiplier at its bound's row. A warm start whose bound
    // multipliers are missing or too short counts as 0 there.
    warm.z.push_back(bound.var < multipliers.size() ? multipliers[bound.var] : 0.0);
  }
  return warm;
}

}  // namespace tarsel::convex
