/*
 * Supplies the steps of the active-set loop in two ways. RefactoringStrategy assembles and solves
 * the system of the current working set at each step. SchurStrategy factors once in start, then
 * relies on follow_change after each change to keep that factor in line with the working set
 * before the next step.
 */
#include "tarsel/qp/kkt_strategy.h"

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace tarsel::qp {

OrQpError<KktSolution> RefactoringStrategy::step(std::span<const double> gradient,
                                                 ActiveSetQpResult& state) {
  auto solution = solve_equality_step(solver_, problem_, state.working_set, gradient, options_);
  if (solution) ++state.kkt_solves;
  return solution;
}

OrQpError<void> SchurStrategy::start(ActiveSetQpResult& state) {
  ++state.kkt_solves;
  return kkt_.refactor(state.working_set, options_);
}

OrQpError<KktSolution> SchurStrategy::step(std::span<const double> gradient,
                                           ActiveSetQpResult& state) {
  // The entries beyond the gradient stay zero, so the step asks for no change in the constraint
  // values.
  std::vector<double> solution(kkt_.dim());
  std::ranges::transform(gradient, solution.begin(), std::negate());
  if (auto solved = kkt_.solve(solution); !solved) return base::Unexpected{solved.error()};

  const std::size_t n = gradient.size();
  std::vector<double> multipliers(solution.size() - n);
  // Here constraint k has its own slot n + k, with no packing by member order. Slots outside the
  // working set are ignored, which leaves their multipliers zero.
  for (const Index k : state.working_set.members()) multipliers[k] = solution[n + k];
  solution.resize(n);
  return KktSolution{std::move(solution), std::move(multipliers), kkt_.shifted()};
}

OrQpError<void> SchurStrategy::follow_change(Index k, ActiveSetQpResult& state) {
  // The working set already holds the new status, so this tells whether k has entered or left.
  const bool active = state.working_set[k] != ActiveStatus::Inactive;
  if (auto toggled = kkt_.toggle(k, active); !toggled) return toggled;
  ++state.schur_count;
  // With the default limit of 50 and two more per update, the 25th update on a fresh factor
  // triggers a new one.
  if (kkt_.border() < options_.schur_max_border) return {};
  return start(state);
}

}  // namespace tarsel::qp
