#include "tarsel/convex/crossover/simplex.h"

#include <algorithm>
#include <cmath>

#include "base/environment.h"
#include "base/format.h"
#include "tarsel/convex/crossover/ratio_test.h"

namespace tarsel::convex {
namespace {

/// The sum of bound violations that a solution may keep.
constexpr double kAcceptableInfeasibility = 1e-7;
/// So many fruitless iterations in a row suggest cycling, and bring in Bland's rule.
constexpr std::size_t kStallLimit = 50;
constexpr std::size_t kBaseIterations = 1000;
constexpr std::size_t kIterationsPerDimension = 20;
constexpr std::size_t kTraceInterval = 100;

/// Watches one phase for cycling. Once Bland's rule is in force it stays.
class CyclingGuard {
 public:
  [[nodiscard]] bool bland() const { return bland_; }

  void note_step(const RatioOutcome& outcome) {
    if (outcome.row) count(degenerate_run_, outcome.step <= kSimplexTolerance);
  }

  void note_infeasibility(double infeasibility) {
    const bool stalled = infeasibility >= best_infeasibility_ - kSimplexTolerance;
    if (!stalled) best_infeasibility_ = infeasibility;
    count(stalled_run_, stalled);
  }

 private:
  void count(std::size_t& run, bool fruitless) {
    run = fruitless ? run + 1 : 0;
    if (run >= kStallLimit) bland_ = true;
  }

  std::size_t degenerate_run_ = 0;
  std::size_t stalled_run_ = 0;
  double best_infeasibility_ = base::kInfinity;
  bool bland_ = false;
};

/// One run of the method. A step that answers false declines the problem.
class Simplex {
 public:
  Simplex(const StandardForm& form, ConstSlice x_start)
      : form_(form), state_(form, x_start), y_(form.m()), d_(form.m()) {}

  bool run() {
    return state_.restart() && push_superbasics() && phase_one() && phase_two() && still_feasible();
  }

  /// After a successful run, which leaves y_ with the final basis's prices.
  [[nodiscard]] ConvexResult solution(const ConvexProblem& problem) const;

 private:
  bool push_superbasics();
  bool push(std::size_t j);
  bool phase_one();
  bool phase_two();

  /// Phase 2 only updates the basic values, and small pivots can carry them far from the true ones.
  bool still_feasible() {
    return state_.compute_basic_values() &&
           state_.basic_infeasibility() <= kAcceptableInfeasibility;
  }

  /// y_ = B⁻ᵀ·(the cost of each basic variable).
  template <class Cost>
  bool compute_prices(Cost cost) {
    std::ranges::transform(state_.basis(), y_.begin(), cost);
    return state_.btran_vector(y_);
  }

  /// The variable whose reduced cost promises most or, under Bland's rule, the first to promise
  /// anything.
  [[nodiscard]] std::optional<Entering> price(ConstSlice costs, bool bland) const;

  /// Once d_ holds the entering variable's column.
  [[nodiscard]] SimplexEdge edge_of(Entering entering) const;

  [[nodiscard]] std::size_t iteration_limit() const {
    return kIterationsPerDimension * (form_.variable_count() + form_.m()) + kBaseIterations;
  }

  const StandardForm& form_;
  SimplexState state_;
  std::vector<double> y_;
  std::vector<double> d_;
  bool trace_ = base::environment_has("TARSEL_SIMPLEX_DEBUG");
};

bool Simplex::push_superbasics() {
  std::size_t pushed = 0;
  for (std::size_t j = 0; j < form_.n(); ++j) {
    if (!state_.has_status(j, VarStatus::Superbasic)) continue;
    if (!push(j)) return false;
    ++pushed;
  }
  // A basic variable that left from outside its range jumped to its bound, and the others have yet
  // to make up for that.
  if (!state_.compute_basic_values()) return false;
  if (trace_) {
    base::print_error("[simplex push] n={} m={} superbasics={} infeas_after_push={:.3f}\n",
                      form_.n(), form_.m(), pushed, state_.basic_infeasibility());
  }
  return true;
}

/// Moves a superbasic variable toward its nearer bound; it enters the basis if it is blocked.
bool Simplex::push(std::size_t j) {
  if (!state_.ftran_column(j, d_)) return false;
  const double value = state_.x()[j];
  const double nearer = form_.upper[j] - value <= value - form_.lower[j] ? 1.0 : -1.0;
  // Only a variable without bounds can find a direction endless.
  for (const double direction : {nearer, -nearer}) {
    const Entering entering{j, direction};
    const auto outcome = feasible_ratio_test(state_, edge_of(entering), TieRule::LargestPivot);
    if (!std::isinf(outcome.step)) return state_.apply_step(entering, d_, outcome);
  }
  state_.hold_at_zero(j, d_);
  return true;
}

/// Minimises the sum of the basic variables' bound violations.
bool Simplex::phase_one() {
  const std::vector<double> no_costs(form_.variable_count());
  const auto violation_slope = [&](std::size_t j) {
    const double violation = state_.violation(j);
    return violation == 0.0 ? 0.0 : std::copysign(1.0, violation);
  };
  CyclingGuard guard;
  for (std::size_t iteration = 0;; ++iteration) {
    const double infeasibility = state_.basic_infeasibility();
    if (infeasibility <= kSimplexTolerance) return true;
    if (iteration == iteration_limit()) return false;
    guard.note_infeasibility(infeasibility);
    if (trace_ && iteration % kTraceInterval == 0) {
      base::print_error("[simplex p1] it={} infeas={:.3f} bland={}\n", iteration, infeasibility,
                        guard.bland());
    }

    if (!compute_prices(violation_slope)) return false;
    const std::optional<Entering> entering = price(no_costs, guard.bland());
    if (!entering) return infeasibility <= kAcceptableInfeasibility;
    if (!state_.ftran_column(entering->variable, d_)) return false;
    const SimplexEdge edge = edge_of(*entering);
    const double slope = edge.direction * form_.reduced_cost(entering->variable, 0.0, y_);
    const RatioOutcome outcome = guard.bland() ? short_step_ratio_test(state_, edge)
                                               : long_step_ratio_test(state_, edge, slope);
    if (!state_.apply_step(*entering, d_, outcome) || !state_.compute_basic_values()) return false;
    guard.note_step(outcome);
  }
}

/// Minimises the cost from a feasible vertex.
bool Simplex::phase_two() {
  CyclingGuard guard;
  for (std::size_t iteration = 0; iteration < iteration_limit(); ++iteration) {
    if (!compute_prices([&](std::size_t j) { return form_.costs[j]; })) return false;
    const std::optional<Entering> entering = price(form_.costs, guard.bland());
    if (!entering) return true;
    if (!state_.ftran_column(entering->variable, d_)) return false;
    const TieRule rule = guard.bland() ? TieRule::LowestIndex : TieRule::LargestPivot;
    const RatioOutcome outcome = feasible_ratio_test(state_, edge_of(*entering), rule);
    if (!state_.apply_step(*entering, d_, outcome)) return false;
    guard.note_step(outcome);
  }
  return false;
}

std::optional<Entering> Simplex::price(ConstSlice costs, bool bland) const {
  std::optional<Entering> best;
  double best_rate = kSimplexTolerance;
  for (std::size_t j = 0; j < costs.size(); ++j) {
    if (state_.is_basic(j)) continue;
    const double reduced_cost = form_.reduced_cost(j, costs[j], y_);
    if (!(std::abs(reduced_cost) > best_rate)) continue;
    const bool rises = reduced_cost < 0.0;
    if (state_.has_status(j, rises ? VarStatus::Upper : VarStatus::Lower)) continue;
    best = Entering{j, rises ? 1.0 : -1.0};
    best_rate = std::abs(reduced_cost);
    if (bland) break;
  }
  return best;
}

SimplexEdge Simplex::edge_of(Entering entering) const {
  const auto [j, direction] = entering;
  const double target = direction > 0.0 ? form_.upper[j] : form_.lower[j];
  return {.d = d_, .direction = direction, .length = std::abs(target - state_.x()[j])};
}

ConvexResult Simplex::solution(const ConvexProblem& problem) const {
  ConvexResult result = zero_failure_result(problem);
  result.status = ConvexStatus::Optimal;
  std::ranges::copy(state_.x().first(problem.n), result.x.begin());
  result.obj = dot(problem.c, result.x);
  for (std::size_t i = 0; i < problem.m_eq(); ++i) result.y[i] = -y_[i];
  for (std::size_t i = 0; i < problem.m_ineq(); ++i) {
    result.z[i] = base::max_carrying_nan(-y_[problem.m_eq() + i], 0.0);
  }
  for (std::size_t j = 0; j < problem.n; ++j) {
    if (state_.is_basic(j)) continue;
    const double reduced_cost = form_.reduced_cost(j, form_.costs[j], y_);
    result.z_lb[j] = base::max_carrying_nan(reduced_cost, 0.0);
    result.z_ub[j] = base::max_carrying_nan(-reduced_cost, 0.0);
  }
  return result;
}

}  // namespace

std::optional<ConvexResult> simplex_solve(const ConvexProblem& problem, ConstSlice x_start) {
  const StandardForm form(problem);
  if (!std::ranges::equal(form.lower, form.upper, std::less_equal{})) return std::nullopt;
  Simplex simplex(form, x_start);
  if (!simplex.run()) return std::nullopt;
  ConvexResult result = simplex.solution(problem);
  // NaN fails every comparison, so pricing takes it for optimality.
  if (!std::isfinite(qp_residuals(result, problem).kkt_error())) return std::nullopt;
  return result;
}

}  // namespace tarsel::convex
