/*
 * Runs sequential quadratic programming. Each round tests the iterate, solves a QP model around
 * it, searches along the step and moves to the accepted point. The point, its derivatives and the
 * multipliers are kept in step with one another, because the tests, the model and the quasi-Newton
 * update all read them together. The working set of each QP starts the next one. Most endings are
 * outcomes that carry the last iterate, whereas a failure of the QP solver is returned as an
 * error.
 */
#include "tarsel/sqp/sqp_algorithm.h"

#include <cstddef>
#include <memory>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "base/extrema.h"
#include "base/format.h"
#include "base/out_of_memory.h"
#include "tarsel/linalg/blas1.h"
#include "tarsel/qp/solver.h"
#include "tarsel/sqp/line_search.h"
#include "tarsel/sqp/qp_subproblem.h"
#include "tarsel/sqp/quasi_newton.h"

namespace tarsel::sqp {
namespace {

// Null means that the Hessian is evaluated exactly, which the rest of the run tests for.
std::unique_ptr<QuasiNewton> make_quasi_newton(const SqpOptions& options, Index n) {
  if (options.hessian == HessianKind::Exact) return nullptr;
  try {
    if (options.hessian == HessianKind::LBfgs) {
      return std::make_unique<LBfgs>(n, options.lbfgs_max_history);
    }
    return std::make_unique<DampedBfgs>(n);
  } catch (const std::bad_alloc&) {
    throw base::OutOfMemory(
        base::format("not enough memory for the dense Hessian of {} variables", n));
  }
}

// Takes `a` by value and turns that copy into the result.
std::vector<double> difference(std::vector<double> a, std::span<const double> b) {
  blas1::axpy(-1.0, b, a);
  return a;
}

// At α = 1 the values become the target. At α = 0.5, a value of 2 with target 4 becomes 3.
void move_towards(std::span<const double> target, double alpha, std::span<double> values) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    values[i] = alpha * target[i] + (1.0 - alpha) * values[i];
  }
}

class SqpRun {
 public:
  // Members are initialised in the order of their declaration, so `iterate_` already holds the
  // start when `point_` and `derivatives_` are evaluated at its x.
  SqpRun(SqpNlpView& nlp, const SqpOptions& options, qp::QpKktSolver& kkt_solver,
         SqpWarmStart start)
      : nlp_(nlp),
        options_(options),
        kkt_solver_(kkt_solver),
        line_search_(options),
        quasi_newton_(make_quasi_newton(options, nlp.n())),
        iterate_(std::move(start)),
        point_(nlp.evaluate(iterate_.x)),
        derivatives_(nlp.differentiate(iterate_.x)) {}

  // The count rises only after an accepted step, so it is the number of steps taken. With
  // `max_iter` = 0 a finite start is evaluated and returned without solving a QP.
  base::Expected<SqpOutcome, SqpError> run() {
    for (;; ++iterations_) {
      if (!point_.is_finite() || !derivatives_.is_finite()) {
        return end(SqpTermination::InvalidNumber);
      }
      if (iterations_ >= options_.max_iter) return end(SqpTermination::MaxIterations);
      if (has_converged()) return end(SqpTermination::Converged);

      const SymTMatrix& hessian = current_hessian();
      // The exact Hessian is new in each round and is not covered by the finiteness test above.
      if (!base::all_finite(hessian.values())) return end(SqpTermination::InvalidNumber);
      auto step = solve_subproblem(hessian);
      if (!step) return base::Unexpected{step.error()};
      if (step->status == qp::QpStatus::Infeasible) return end(SqpTermination::QpInfeasible);

      auto accepted = line_search_.search(nlp_, point_, derivatives_.gradient, *step);
      if (!accepted) return end(SqpTermination::LineSearchFailed);
      advance(std::move(*accepted), std::move(*step));
    }
  }

 private:
  [[nodiscard]] KktResiduals residuals() const {
    return kkt_residuals(nlp_, point_, derivatives_, iterate_.lambda_g, iterate_.lambda_x);
  }

  // A NaN residual fails its comparison, so it never passes for convergence.
  [[nodiscard]] bool has_converged() const {
    const KktResiduals now = residuals();
    return now.dual_inf <= options_.dual_inf_tol && now.constr_viol <= options_.constr_viol_tol &&
           now.complementarity <= options_.dual_inf_tol;
  }

  // The reference stays valid until the next call or update: the exact matrix is held by
  // `exact_hessian_`, the other by `quasi_newton_`.
  const SymTMatrix& current_hessian() {
    if (quasi_newton_) return quasi_newton_->matrix();
    exact_hessian_ = nlp_.eval_hessian(point_.x, iterate_.lambda_g);
    return *exact_hessian_;
  }

  /// An answer that is optimal or infeasible; any other is an error.
  qp::OrQpError<qp::ActiveSetQpResult> solve_subproblem(const SymTMatrix& hessian) {
    try {
      return solve_model(hessian);
    } catch (const std::bad_alloc&) {
      // Mostly for the factors of the KKT matrices, which grow with the Hessian.
      throw base::OutOfMemory(base::format(
          "not enough memory for the QP subproblem of {} variables, {} constraints and {} "
          "Hessian entries",
          nlp_.n(), nlp_.m(), hessian.nonzeros()));
    }
  }

  qp::OrQpError<qp::ActiveSetQpResult> solve_model(const SymTMatrix& hessian) {
    // The quasi-Newton matrix is positive definite by construction, so the model may be declared
    // convex. An exact Hessian carries no such promise.
    const QpSubproblem model(
        nlp_, point_, derivatives_, hessian,
        quasi_newton_ ? qp::HessianInertia::Convex : qp::HessianInertia::Indefinite);
    // A cold start has no working set in its first round. Later rounds have that of the previous
    // step.
    auto answer = iterate_.working_set
                      ? qp::solve_from_working_set(kkt_solver_, model.problem(),
                                                   *iterate_.working_set, options_.qp)
                      : qp::solve_warm(kkt_solver_, model.problem(), std::nullopt, options_.qp);
    if (!answer || answer->status == qp::QpStatus::Optimal ||
        answer->status == qp::QpStatus::Infeasible) {
      return answer;
    }
    return qp::failure(qp::QpError::Kind::LinearSolverFailure, "QP subproblem returned status {}",
                       qp::to_string(answer->status));
  }

  // The QP returns new multipliers, not changes to them, so they are blended with the old ones by
  // the same α that scaled the step in x.
  void advance(AcceptedStep accepted, qp::ActiveSetQpResult step) {
    move_towards(step.y, accepted.alpha, iterate_.lambda_g);
    move_towards(step.z, accepted.alpha, iterate_.lambda_x);
    iterate_.working_set = std::move(step.working_set);
    // Copied before the next line moves the point away. `iterate_.x` and `point_.x` must stay
    // equal, since an outcome reports the first together with the objective at the second.
    iterate_.x = accepted.point.x;
    const Point previous = std::exchange(point_, std::move(accepted.point));
    // The old derivatives are kept for the gradient difference below. The new ones are needed in
    // either Hessian mode.
    const Derivatives before = std::exchange(derivatives_, nlp_.differentiate(point_.x));
    if (!quasi_newton_) return;
    // Both gradients take the new multipliers, or their change would pass for curvature.
    quasi_newton_->update({.s = difference(point_.x, previous.x),
                           .y = difference(derivatives_.lagrangian_gradient(iterate_.lambda_g),
                                           before.lagrangian_gradient(iterate_.lambda_g))});
  }

  // Residuals are computed afresh for the current iterate, and any NaN in it shows in them.
  [[nodiscard]] SqpOutcome end(SqpTermination termination) const {
    return {termination, iterate_, point_.f, residuals(), iterations_};
  }

  SqpNlpView& nlp_;
  const SqpOptions& options_;
  qp::QpKktSolver& kkt_solver_;
  LineSearch line_search_;
  std::unique_ptr<QuasiNewton> quasi_newton_;  ///< Null with the exact Hessian.
  std::shared_ptr<const SymTMatrix> exact_hessian_;
  SqpWarmStart iterate_;
  Point point_;
  // At `point_`, and replaced together with it.
  Derivatives derivatives_;
  Index iterations_ = 0;
};

}  // namespace

base::Expected<SqpOutcome, SqpError> SqpAlgorithm::optimize_with_warm_start(
    SqpNlpView& nlp, std::optional<SqpWarmStart> warm_start) {
  if (!warm_start) {
    // A cold start has zero multipliers and no working set.
    warm_start = {nlp.x_init(), std::vector<double>(nlp.m()), std::vector<double>(nlp.n())};
  }
  // Comes before the run is constructed, because the constructor already evaluates the problem at
  // the given x.
  if (auto fits = warm_start->check_dims(nlp.n(), nlp.m()); !fits) {
    return base::Unexpected{fits.error()};
  }
  return SqpRun(nlp, options_, kkt_solver_, std::move(*warm_start)).run();
}

}  // namespace tarsel::sqp
