/*
 * Tries to replace an interior solution of a linear program by one from the simplex method, then
 * by one from the active-set method. A candidate is taken only if its KKT error is no worse than
 * the interior one's, up to a small allowance; otherwise the interior result is returned.
 */
#include "tarsel/convex/crossover/crossover.h"

#include <cmath>
#include <optional>
#include <utility>

#include "tarsel/convex/crossover/active_set_polish.h"
#include "tarsel/convex/crossover/simplex.h"

namespace tarsel::convex {
namespace {

constexpr double kResidualAllowance = 1e-9;

bool can_cross_over(const ConvexProblem& problem, ConvexStatus status) {
  const bool near_solution = status == ConvexStatus::Optimal ||
                             status == ConvexStatus::OptimalInaccurate ||
                             status == ConvexStatus::IterationLimit;
  return problem.P.empty() && near_solution && problem.m_eq() + problem.m_ineq() > 0;
}

}  // namespace

ConvexResult cross_over(const ConvexProblem& problem, ConvexResult interior, BackendPolicy policy) {
  if (!can_cross_over(problem, interior.status)) return interior;
  std::optional<ConvexResult> vertex = simplex_solve(problem, interior.x);
  // Captures by reference, so the second call judges the polished vertex.
  const auto accepted = [&] { return vertex && no_worse(problem, *vertex, interior); };
  if (!accepted()) {
    vertex = active_set_polish(problem, interior, policy);
    if (!accepted()) return interior;
  }
  // The iteration record stays that of the interior solve.
  vertex->iterates = std::move(interior.iterates);
  vertex->iters = interior.iters;
  return std::move(*vertex);
}

bool no_worse(const ConvexProblem& problem, const ConvexResult& candidate,
              const ConvexResult& incumbent) {
  const double error = qp_residuals(candidate, problem).kkt_error();
  const double to_beat = base::max_ignoring_nan(qp_residuals(incumbent, problem).kkt_error(), 0.0);
  // The allowance is added, not multiplied: against an error of 1e-8, up to 1.1e-8 passes.
  return std::isfinite(error) && error <= to_beat + kResidualAllowance;
}

}  // namespace tarsel::convex
