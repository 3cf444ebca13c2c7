/*
 * Routes a quadratic program to the cheapest method that fits it and falls back to sturdier ones.
 * Entry points validate first, then time a `QpSolve`, which holds references to its inputs and
 * lives for that one call. Without a warm start, the minimiser on the equality rows decides the
 * route: it may be the answer itself, or the start of a loop over bounds or over all constraints.
 * A start that violates a constraint goes to elastic mode, as does an optimum from the main loop
 * that has drifted out of tolerance. Errors pass through as values.
 */
#include "tarsel/qp/solver.h"

#include <chrono>
#include <span>
#include <utility>
#include <vector>

#include "base/extrema.h"
#include "tarsel/linalg/blas1.h"
#include "tarsel/qp/active_set_loop.h"
#include "tarsel/qp/dependent_constraints.h"
#include "tarsel/qp/elastic.h"
#include "tarsel/qp/equality_qp.h"

namespace tarsel::qp {
namespace {

using Answer = OrQpError<ActiveSetQpResult>;

/// ‖A·d‖∞ up to this, relative to 1 + max|Aᵢⱼ|, puts a unit vector d in the null space of A.
constexpr double kNullSpaceTolerance = 1e-6;

/// One call of an entry point, on a valid problem.
class QpSolve {
 public:
  QpSolve(QpKktSolver& solver, const ActiveSetQpProblem& problem, const ActiveSetQpOptions& options)
      : solver_(solver), problem_(problem), options_(options) {}

  Answer from_scratch() {
    WorkingSet equalities = WorkingSet::all_inactive(problem_.n, problem_.m);
    for (Index i = 0; i < problem_.m; ++i) {
      if (problem_.row_range(i).is_equality()) equalities.constraints[i] = ActiveStatus::Equality;
    }
    const bool has_bounds = has_variable_bounds();
    // Without rows, clamping the origin already gives a feasible start, so no equality problem has
    // to be solved first.
    if (problem_.m == 0 && has_bounds) return bounds_only();

    auto minimiser = minimize_on_independent(equalities);
    if (!minimiser) return base::Unexpected{minimiser.error()};
    // Counted after the minimisation, which may have dropped dependent rows from `equalities`. A
    // dropped row or an inequality makes this false: with m = 3 and two equalities, 2 ≠ 3. With no
    // rows and no bounds it is true, and the unconstrained minimiser is the answer.
    const bool every_row_held = std::ssize(equalities.members()) == problem_.m;
    if (every_row_held && !has_bounds) return equalities_only(*minimiser, std::move(equalities));
    return from_equality_start(std::move(minimiser->primal), equalities, every_row_held);
  }

  Answer from_working_set(WorkingSet working_set) {
    // Codes are corrected before the minimisation, because a member is held at the bound that its
    // code names.
    correct_codes(working_set);
    auto minimiser = minimize_on_independent(working_set);
    if (!minimiser) return base::Unexpected{minimiser.error()};
    return from_point({std::move(minimiser->primal), std::move(working_set)});
  }

  Answer from_point(QpWarmStart start) {
    // Elastic mode receives neither the point nor the working set, so an infeasible start is
    // dropped entirely.
    if (!is_feasible(problem_, start.x, options_.feas_tol)) return elastic();
    correct_codes(start.working_set);
    return main_loop(std::move(start));
  }

 private:
  [[nodiscard]] bool has_variable_bounds() const {
    for (Index j = 0; j < problem_.n; ++j) {
      const Range range = problem_.variable_range(j);
      if (range.has_lower() || range.has_upper()) return true;
    }
    return false;
  }

  /// A false `Equality` could never be released, and an absent bound has no value to hold.
  void correct_codes(WorkingSet& working_set) const {
    // `members` returns a separate list, so codes can be cleared during the loop.
    for (const Index k : working_set.members()) {
      const Range range = problem_.range(k);
      ActiveStatus& status = working_set[k];
      // A wrong `Equality` first becomes `AtLower` and is then tested for presence: on [0, 5] it
      // stays `AtLower`, while with no lower bound it ends as `Inactive`. `Fixed` has the same
      // value, so variables are covered too.
      if (status == ActiveStatus::Equality && !range.is_narrower_than(options_.feas_tol)) {
        status = ActiveStatus::AtLower;
      }
      const bool present = status == ActiveStatus::AtUpper ? range.has_upper() : range.has_lower();
      if (!present) status = ActiveStatus::Inactive;
    }
  }

  /// The minimiser on `working_set`, which loses its dependent members if it has any.
  OrQpError<KktSolution> minimize_on_independent(WorkingSet& working_set) {
    auto minimiser = solve_equality_qp(solver_, problem_, working_set, options_);
    // The order of the tests matters: dependent members are searched for, and removed from the
    // caller's working set, only after an inertia defect. If none is found the first error is
    // returned; otherwise there is a single retry.
    if (minimiser || !minimiser.error().inertia_defect ||
        drop_dependent_constraints(solver_.backend(), problem_, working_set).empty()) {
      return minimiser;
    }
    return solve_equality_qp(solver_, problem_, working_set, options_);
  }

  Answer bounds_only() {
    QpWarmStart start = start_at(problem_, projected_origin(problem_), options_.feas_tol);
    return bound_active_set_loop(solver_, problem_, std::move(start), options_);
  }

  [[nodiscard]] ActiveSetQpResult equalities_only(const KktSolution& minimiser,
                                                  WorkingSet equalities) const {
    // z is zero because no variable has a bound here, and the first m multipliers belong to the
    // rows, all of which are held.
    ActiveSetQpResult result{
        .x = minimiser.primal,
        .y = {minimiser.multipliers.begin(), minimiser.multipliers.begin() + problem_.m},
        .z = std::vector<double>(problem_.n),
        .working_set = std::move(equalities),
        .kkt_solves = 1,
        .objective = objective_value(problem_, minimiser.primal),
    };
    // Along a flat direction the solution grows like 1/δ, so it is itself that direction.
    if (minimiser.shifted && is_in_null_space(result.x) &&
        is_unbounded_direction(problem_, result.x, result.x)) {
      // Three tests have agreed: H was shifted, moving along x keeps the rows satisfied, and the
      // objective falls without curvature. No constraint then stops the descent.
      result.working_set = WorkingSet::all_inactive(problem_.n, problem_.m);
      result.objective = -base::kInfinity;
      result.status = QpStatus::Unbounded;
    }
    return result;
  }

  [[nodiscard]] bool is_in_null_space(std::span<const double> d) const {
    // The scale grows with d and with the entries of A. For max|Aᵢⱼ| = 3 and ‖d‖₂ = 1000 it is
    // 4000, which allows a product of up to 0.004.
    const double scale = (1.0 + base::norm_inf(problem_.A.values())) * blas1::nrm2(d);
    return base::norm_inf(constraint_activity(problem_.A, d)) <= kNullSpaceTolerance * scale;
  }

  /// Goes on from the minimiser x on the rows `held`, which are the independent equalities.
  Answer from_equality_start(std::vector<double> x, const WorkingSet& held, bool every_row_held) {
    if (violates_others(x, held)) return elastic();
    QpWarmStart start = start_at(problem_, std::move(x), options_.feas_tol);
    for (Index i = 0; i < problem_.m; ++i) {
      // The codes of equality rows are taken from `held`, so that a row dropped as dependent stays
      // inactive instead of making the working set singular again.
      if (problem_.row_range(i).is_equality()) start.working_set[i] = held[i];
    }
    Answer answer = every_row_held ? bounds_with_equalities(start) : main_loop(std::move(start));
    // Adds the solve that produced the starting minimiser, which the loops cannot know of.
    if (answer && !answer->elastic) ++answer->kkt_solves;
    return answer;
  }

  [[nodiscard]] bool violates_others(std::span<const double> x, const WorkingSet& held) const {
    std::vector<double> values = constraint_activity(problem_.A, x);
    // Rows followed by variables is the numbering that `range` and the working set use for k.
    values.insert(values.end(), x.begin(), x.end());
    for (Index k = 0; k < std::ssize(values); ++k) {
      // Held members are skipped, but a dropped equality is inactive and gets checked. If x₁ = 1
      // is held and x₁ = 2 was dropped, the activity 1 lies outside [2, 2], and the conflict leads
      // to elastic mode.
      if (held[k] != ActiveStatus::Inactive) continue;
      if (problem_.range(k).excludes(values[k], options_.feas_tol)) return true;
    }
    return false;
  }

  /// Bounds can depend on the rows, which only the main loop survives.
  Answer bounds_with_equalities(const QpWarmStart& start) {
    // `start` is passed without a move because the fallback needs it again. Errors other than an
    // inertia defect are returned as they are.
    Answer answer = bound_active_set_loop(solver_, problem_, start, options_);
    if (answer || !answer.error().inertia_defect) return answer;
    return main_loop(start);
  }

  Answer main_loop(QpWarmStart start) {
    Answer answer = active_set_loop(solver_, problem_, std::move(start), options_);
    // Only a claimed optimum is checked again; other statuses and errors keep their meaning
    // without a feasible x.
    const bool drifted_out = answer && answer->status == QpStatus::Optimal &&
                             !is_feasible(problem_, answer->x, options_.feas_tol);
    if (drifted_out) return elastic();
    return answer;
  }

  Answer elastic() { return solve_elastic(solver_, problem_, options_); }

  QpKktSolver& solver_;
  const ActiveSetQpProblem& problem_;
  const ActiveSetQpOptions& options_;
};

template <class Solve>
Answer timed(Solve solve) {
  const auto start = std::chrono::steady_clock::now();
  Answer answer = solve();
  // An error has no result to carry a time. Validation runs before the clock starts and is not
  // included.
  if (answer) answer->elapsed = std::chrono::steady_clock::now() - start;
  return answer;
}

OrQpError<void> validate(const ActiveSetQpProblem& problem, const WorkingSet* working_set) {
  if (auto valid = problem.validate(); !valid || working_set == nullptr) return valid;
  return working_set->check_dims(problem.n, problem.m);
}

}  // namespace

Answer solve_warm(QpKktSolver& solver, const ActiveSetQpProblem& problem,
                  std::optional<QpWarmStart> warm_start, const ActiveSetQpOptions& options) {
  if (auto valid = validate(problem, warm_start ? &warm_start->working_set : nullptr); !valid) {
    return base::Unexpected{valid.error()};
  }
  // The feasibility test reads x up to n, so a wrong length has to be caught before the solve.
  if (warm_start && std::ssize(warm_start->x) != problem.n) {
    return failure(QpError::Kind::WarmStartDimensionMismatch, "ws.x.len() = {} but n = {}",
                   warm_start->x.size(), problem.n);
  }
  QpSolve solve(solver, problem, options);
  // Capturing by reference and moving out of `warm_start` work because `timed` calls the lambda
  // once, before it returns.
  return timed(
      [&] { return warm_start ? solve.from_point(std::move(*warm_start)) : solve.from_scratch(); });
}

Answer solve_from_working_set(QpKktSolver& solver, const ActiveSetQpProblem& problem,
                              WorkingSet working_set, const ActiveSetQpOptions& options) {
  if (auto valid = validate(problem, &working_set); !valid) return base::Unexpected{valid.error()};
  return timed(
      [&] { return QpSolve(solver, problem, options).from_working_set(std::move(working_set)); });
}

}  // namespace tarsel::qp
