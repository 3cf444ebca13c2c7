/*
 * Turns a QP on a fixed working set into a single KKT system and unpacks the solution. Both entry
 * points share minimize_on and differ in the right-hand side: one holds members at their bounds,
 * the other asks for a step that leaves their values unchanged.
 */
#include "tarsel/qp/equality_qp.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "tarsel/qp/kkt_assembly.h"

namespace tarsel::qp {
namespace {

/// Minimises ½vᵀHv + gradientᵀv with the value of each member k held at `target(k)`.
template <class Target>
OrQpError<KktSolution> minimize_on(QpKktSolver& solver, const ActiveSetQpProblem& problem,
                                   const WorkingSet& working_set, std::span<const double> gradient,
                                   Target target, const ActiveSetQpOptions& options) {
  // This order fixes the constraint rows of the matrix, their right-hand sides and the packed
  // multipliers, so all three must use the same list.
  const std::vector<Index> members = working_set.members();
  const auto count = static_cast<Index>(members.size());
  std::vector<double> solution(problem.n + count);
  std::ranges::transform(gradient, solution.begin(), std::negate());
  std::ranges::transform(members, solution.begin() + problem.n, target);

  // With independent gradients and positive curvature on their null space, the matrix has exactly
  // `count` negative eigenvalues, hence that argument. The right-hand side is overwritten by the
  // solution.
  const OrQpError<double> shift = solver.solve_with_inertia_control(
      assemble_working_set_kkt(problem, members), solution, count, problem.n, options);
  if (!shift) return base::Unexpected{shift.error()};

  std::vector<double> multipliers(problem.m + problem.n);
  // Unpacks by constraint number, rows before variable bounds. With m = 2, n = 3 and members {1,
  // 3}, solution[3] goes to slot 1 and solution[4] to slot 3.
  for (Index i = 0; i < count; ++i) multipliers[members[i]] = solution[problem.n + i];
  solution.resize(problem.n);
  return KktSolution{std::move(solution), std::move(multipliers), *shift > 0.0};
}

}  // namespace

OrQpError<KktSolution> solve_equality_qp(QpKktSolver& solver, const ActiveSetQpProblem& problem,
                                         const WorkingSet& working_set,
                                         const ActiveSetQpOptions& options) {
  const auto bound = [&](Index k) { return problem.range(k).held_at(working_set[k]); };
  return minimize_on(solver, problem, working_set, problem.g, bound, options);
}

OrQpError<KktSolution> solve_equality_step(QpKktSolver& solver, const ActiveSetQpProblem& problem,
                                           const WorkingSet& working_set,
                                           std::span<const double> gradient,
                                           const ActiveSetQpOptions& options) {
  // The multipliers belong to the point that the full step reaches, because `gradient` already
  // contains the Hessian term of the current point.
  return minimize_on(
      solver, problem, working_set, gradient, [](Index) { return 0.0; }, options);
}

}  // namespace tarsel::qp
