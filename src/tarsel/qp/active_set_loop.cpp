/*
 * Solves a quadratic program by walking from one feasible point to the next while a set of
 * constraints is held as equalities. Each pass asks the KKT strategy for a step on the held set. A
 * step that is not negligible is followed until a constraint blocks it, and that one joins the
 * set; otherwise a held constraint whose multiplier has the wrong sign is released, and if there
 * is none the point is optimal. Point, working set and multipliers live in one state, which is
 * also handed to the strategy. Constraints are numbered with the m rows first, then the n
 * variables.
 */
#include "tarsel/qp/active_set_loop.h"

#include <cmath>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/extrema.h"
#include "tarsel/linalg/blas1.h"
#include "tarsel/qp/dependent_constraints.h"
#include "tarsel/qp/kkt_strategy.h"
#include "tarsel/qp/ratio_test.h"

namespace tarsel::qp {
namespace {

/// A constraint just dropped as dependent blocks only at a rate above this share of ‖p‖∞. Anything
/// less is rounding, and would bring it straight back.
constexpr double kDependentRate = 1e-7;

/// What the loop does beyond the bare method.
struct Safeguards {
  bool expanding_ratio_test = false;
  bool blands_rule = false;
  bool detect_stalls = false;
  bool drop_dependent = false;
  bool detect_unboundedness = false;
};

/// Notices a long run of steps that do not lower the objective.
class StallDetector {
 public:
  [[nodiscard]] bool stalled() const { return idle_steps_ >= kPatience; }

  void record(double objective) {
    // Progress is measured from the best value so far, not the last one, so small gains add up.
    // From 100 the objective must fall by about 1e-7: with drops of 4e-8 each, two steps count as
    // idle and the third, 1.2e-7 in total, resets the count. The negated comparison makes a NaN
    // objective count as idle.
    if (best_ && !(objective < *best_ - kRelativeGain * std::abs(*best_) - kAbsoluteGain)) {
      ++idle_steps_;
      return;
    }
    best_ = objective;
    idle_steps_ = 0;
  }

 private:
  static constexpr int kPatience = 50;
  static constexpr double kRelativeGain = 1e-9;
  static constexpr double kAbsoluteGain = 1e-12;

  std::optional<double> best_;
  int idle_steps_ = 0;
};

/// By how much the sign of a KKT multiplier is wrong for the bound that is held.
double sign_error(ActiveStatus status, double multiplier) {
  // A positive result speaks for release: 0.3 at a lower bound and -0.3 at an upper one both give
  // 0.3. Equality and Fixed give 0, so the sign test does not release them.
  if (status == ActiveStatus::AtLower) return multiplier;
  return status == ActiveStatus::AtUpper ? -multiplier : 0.0;
}

// Good for one run, which moves the state out at its end. The solver, problem, options and
// strategy are held by reference and must outlive it.
class ActiveSetLoop {
 public:
  ActiveSetLoop(QpKktSolver& solver, const ActiveSetQpProblem& problem, QpWarmStart start,
                const ActiveSetQpOptions& options, KktStrategy& kkt, Safeguards safeguards)
      : solver_(solver),
        problem_(problem),
        options_(options),
        kkt_(kkt),
        safeguards_(safeguards),
        state_{.x = std::move(start.x),
               .y = std::vector<double>(problem.m),
               .z = std::vector<double>(problem.n),
               .working_set = std::move(start.working_set)},
        dropped_(problem.m + problem.n),
        tau_(options.expand_tol_initial) {}

  OrQpError<ActiveSetQpResult> run() {
    snap_to_active_bounds();
    OrQpError<void> progress = kkt_.start(state_);
    // Recovery from a dependent working set also uses up an iteration. When the limit ends the
    // loop, y and z are still zero, as only `accept_optimum` fills them.
    for (Index i = 0; progress && !ending_ && i < options_.max_iter; ++i) progress = iterate();
    if (!progress) return base::Unexpected{progress.error()};

    state_.status = ending_.value_or(QpStatus::MaxIter);
    state_.objective = state_.status == QpStatus::Unbounded ? -base::kInfinity
                                                            : objective_value(problem_, state_.x);
    return std::move(state_);
  }

 private:
  OrQpError<void> iterate() {
    const OrQpError<KktSolution> step = kkt_.step(objective_gradient(problem_, state_.x), state_);
    if (!step) return recover_from(step.error());
    if (!at_minimiser_ && base::norm_inf(step->primal) > options_.opt_tol) return move_along(*step);
    if (const auto k = constraint_to_release(step->multipliers)) {
      return change(*k, ActiveStatus::Inactive);
    }
    accept_optimum(step->multipliers);
    return {};
  }

  OrQpError<void> move_along(const KktSolution& step) {
    const std::span<const double> p = step.primal;
    const std::vector<RatioCandidate> candidates = ratio_candidates(p);
    // A Schur update tells nothing about the inertia.
    const bool may_be_flat = step.shifted || options_.use_schur;
    if (safeguards_.detect_unboundedness && may_be_flat && candidates.empty() &&
        is_unbounded_direction(problem_, state_.x, p)) {
      ending_ = QpStatus::Unbounded;
      return {};
    }
    // Recording ends once a stall is found, so the run stays in that mode: the expanding test
    // gives way to the first-minimum test here, and `constraint_to_release` takes the first
    // constraint with a wrong sign.
    const auto [alpha, blocking] = safeguards_.expanding_ratio_test && !stalls_.stalled()
                                       ? expanding_ratio_test(candidates, tau_, options_.feas_tol)
                                       : first_minimum_ratio_test(candidates);
    // Steps too short to count as a move keep the marks, so a constraint dropped at this point
    // still needs a rate above rounding to block.
    if (alpha > options_.feas_tol) dropped_.assign(dropped_.size(), false);
    blas1::axpy(alpha, p, state_.x);
    at_minimiser_ = !blocking && !step.shifted;
    OrQpError<void> held = blocking ? hold(*blocking) : OrQpError<void>();
    if (safeguards_.detect_stalls && !stalls_.stalled()) {
      stalls_.record(objective_value(problem_, state_.x));
    }
    return held;
  }

  /// The inactive constraints that p approaches: the bounds first, then the rows.
  [[nodiscard]] std::vector<RatioCandidate> ratio_candidates(std::span<const double> p) const {
    const double rounding = kDependentRate * base::norm_inf(p);
    std::vector<RatioCandidate> candidates;
    const auto consider = [&](Index k, double value, double slope) {
      if (state_.working_set[k] != ActiveStatus::Inactive) return;
      if (dropped_[k] && std::abs(slope) <= rounding) return;
      const Range range = problem_.range(k);
      // For value 5, lower bound 2 and slope -1.5 the bound is reached at a step of 2; for value
      // 1, upper bound 4 and slope 0.5, at 6. Slopes within `feas_tol` of zero are ignored, which
      // also keeps tiny divisors out.
      if (slope < -options_.feas_tol && range.has_lower()) {
        candidates.push_back({k, ActiveStatus::AtLower, (value - range.lower) / -slope, -slope});
      } else if (slope > options_.feas_tol && range.has_upper()) {
        candidates.push_back({k, ActiveStatus::AtUpper, (range.upper - value) / slope, slope});
      }
    };
    for (Index j = 0; j < problem_.n; ++j) consider(problem_.m + j, state_.x[j], p[j]);
    const std::vector<double> values = constraint_activity(problem_.A, state_.x);
    const std::vector<double> slopes = constraint_activity(problem_.A, p);
    for (Index i = 0; i < problem_.m; ++i) consider(i, values[i], slopes[i]);
    return candidates;
  }

  OrQpError<void> hold(const RatioCandidate& blocking) {
    const Index k = blocking.constraint;
    const Range range = problem_.range(k);
    const bool is_row = k < problem_.m;
    // This must follow the update of x, since it replaces the rounded entry with the exact bound.
    // A row has no entry to set, as its activity follows from x.
    if (!is_row) state_.x[k - problem_.m] = range.held_at(blocking.side);
    if (safeguards_.expanding_ratio_test) expand_tolerance();
    return change(k, is_row && range.is_equality() ? ActiveStatus::Equality : blocking.side);
  }

  void expand_tolerance() {
    // With an initial value of 1, an increment of 1 and a maximum of 3, the third constraint held
    // takes the tolerance to 4, which resets it to 1 and puts the held variables back on their
    // bounds.
    tau_ += options_.expand_tol_increment;
    if (tau_ <= options_.expand_tol_max) return;
    tau_ = options_.expand_tol_initial;
    snap_to_active_bounds();
  }

  void snap_to_active_bounds() {
    for (Index j = 0; j < problem_.n; ++j) {
      const ActiveStatus status = state_.working_set.bounds[j];
      if (status == ActiveStatus::Inactive) continue;
      state_.x[j] = problem_.variable_range(j).held_at(status);
    }
  }

  [[nodiscard]] std::optional<Index> constraint_to_release(
      std::span<const double> multipliers) const {
    // Errors of 0.2, 0.7 and 0.5 normally release the second constraint, but with this flag the
    // first. No result means that the signs are right within `opt_tol`.
    const bool take_first = safeguards_.blands_rule || stalls_.stalled();
    std::optional<Index> worst;
    double largest_error = options_.opt_tol;
    for (Index k = 0; k < std::ssize(multipliers); ++k) {
      const double error = sign_error(state_.working_set[k], multipliers[k]);
      if (error <= largest_error) continue;
      if (take_first) return k;
      worst = k;
      largest_error = error;
    }
    return worst;
  }

  OrQpError<void> change(Index k, ActiveStatus status) {
    state_.working_set[k] = status;
    ++state_.working_set_changes;
    at_minimiser_ = false;
    return kkt_.follow_change(k, state_);
  }

  // Dropped constraints bypass `change`, so the strategy is not told; this is enabled only with
  // RefactoringStrategy. x stays put and the next pass tries the smaller set. If nothing was
  // dropped the error is passed on, as another try would meet the same set.
  OrQpError<void> recover_from(const QpError& error) {
    if (!safeguards_.drop_dependent || !error.inertia_defect) return base::Unexpected{error};
    const std::vector<Index> dependent =
        drop_dependent_constraints(solver_.backend(), problem_, state_.working_set);
    if (dependent.empty()) return base::Unexpected{error};
    at_minimiser_ = false;
    for (const Index k : dependent) dropped_[k] = true;
    state_.working_set_changes += static_cast<Index>(dependent.size());
    return {};
  }

  void accept_optimum(std::span<const double> multipliers) {
    // Constraints outside the working set keep a multiplier of zero. The sign is flipped for
    // variables, so one at its lower bound with multiplier -0.4 gets z = 0.4.
    for (const Index k : state_.working_set.members()) {
      if (k < problem_.m) {
        state_.y[k] = multipliers[k];
      } else {
        state_.z[k - problem_.m] = -multipliers[k];
      }
    }
    ending_ = QpStatus::Optimal;
  }

  QpKktSolver& solver_;
  const ActiveSetQpProblem& problem_;
  const ActiveSetQpOptions& options_;
  KktStrategy& kkt_;
  Safeguards safeguards_;
  ActiveSetQpResult state_;
  std::optional<QpStatus> ending_;
  std::vector<bool> dropped_;  ///< The constraints dropped as dependent since x last moved.
  double tau_;                 ///< The tolerance of the expanding ratio test.
  StallDetector stalls_;
  /// x is the end of a full Newton step on this working set. The next step is then pure rounding,
  /// which large multipliers can keep above `opt_tol` for ever.
  bool at_minimiser_ = false;
};

}  // namespace

OrQpError<ActiveSetQpResult> active_set_loop(QpKktSolver& solver, const ActiveSetQpProblem& problem,
                                             QpWarmStart start, const ActiveSetQpOptions& options) {
  const bool refactoring = !options.use_schur;
  const Safeguards safeguards{
      .expanding_ratio_test = options.anti_cycling == AntiCycling::Expand,
      .blands_rule = refactoring && options.anti_cycling == AntiCycling::Bland,
      .detect_stalls = refactoring,
      .drop_dependent = refactoring,
      .detect_unboundedness = true,
  };
  // `start` is moved from, so this may be called only once. The strategy is a temporary that lives
  // until the end of the return expression, long enough for the loop's reference to it.
  const auto run = [&](KktStrategy&& kkt) {
    return ActiveSetLoop(solver, problem, std::move(start), options, kkt, safeguards).run();
  };
  return refactoring ? run(RefactoringStrategy(solver, problem, options))
                     : run(SchurStrategy(solver, problem, options));
}

OrQpError<ActiveSetQpResult> bound_active_set_loop(QpKktSolver& solver,
                                                   const ActiveSetQpProblem& problem,
                                                   QpWarmStart start,
                                                   const ActiveSetQpOptions& options) {
  RefactoringStrategy kkt(solver, problem, options);
  return ActiveSetLoop(solver, problem, std::move(start), options, kkt, Safeguards{}).run();
}

QpWarmStart start_at(const ActiveSetQpProblem& problem, std::vector<double> x, double tolerance) {
  WorkingSet held = WorkingSet::all_inactive(problem.n, problem.m);
  const std::vector<double> activity = constraint_activity(problem.A, x);
  for (Index i = 0; i < problem.m; ++i) {
    const Range range = problem.row_range(i);
    held.constraints[i] =
        range.is_equality() ? ActiveStatus::Equality : range.bound_near(activity[i], tolerance);
  }
  // A range narrower than the tolerance makes the variable Fixed, whichever bound is nearer. x is
  // not moved onto the bounds here; the loop does that before its first step.
  for (Index j = 0; j < problem.n; ++j) {
    const Range range = problem.variable_range(j);
    held.bounds[j] =
        range.is_narrower_than(tolerance) ? ActiveStatus::Fixed : range.bound_near(x[j], tolerance);
  }
  return {std::move(x), std::move(held)};
}

}  // namespace tarsel::qp
