/*
 * Runs a predictor-corrector interior-point method on a single iterate x, y, s, z. Each pass
 * measures the iterate, tests whether to end, factors the KKT matrix once, solves with it for a
 * predictor and then a combined direction, and steps. The order matters: the measurement supplies
 * the residuals and the mu that the regularization and both solves read, and the cone scaling must
 * match the iterate before the matrix is filled. The run ends by moving the iterate and the
 * history into the result, so a loop object serves for one run.
 */
#include "tarsel/convex/qp_loop.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "base/extrema.h"
#include "tarsel/convex/certificate.h"
#include "tarsel/convex/introspection.h"

namespace tarsel::convex {
namespace {

// The bounds of a warm start's distance from the cone's boundary, relative to its size.
constexpr double kSmallestShift = 1e-9;
constexpr double kLargestShift = 0.1;

// Keeps references to the model, the settings and the KKT setup, and bare pointers to the debugger
// and the judge, so all of them must outlive the loop.
class QpLoop {
 public:
  QpLoop(const ConicModel& model, const ConvexSettings& settings, KktSetup& kkt,
         SolverDebugger* debugger, const CallerJudge* judge)
      : model_(model),
        settings_(settings),
        kkt_(kkt),
        debugger_(debugger),
        judge_(judge),
        scaling_(model.cone),
        iterate_(model),
        residuals_(model.problem),
        primal_shifts_(model),
        direction_(model),
        w_(model.problem.m_ineq()),
        rhs_(kkt.dim()) {
    // The first `IterationStart` event shows the debugger this direction before any step has been
    // computed.
    std::ranges::fill(direction_.s, 0.0);
    std::ranges::fill(direction_.z, 0.0);
  }

  /// The worse the guess solves the problem, the further inside the cone it is moved.
  void start_from(const ConvexWarmStart& warm) {
    if (warm.x.size() != iterate_.x.size()) return;
    iterate_.x = warm.x;
    if (warm.y.size() == iterate_.y.size()) iterate_.y = warm.y;
    if (warm.z.size() == iterate_.z.size()) iterate_.z = warm.z;
    residuals_.update(model_, iterate_);
    double violation = std::max(base::norm_inf(residuals_.r_y), residuals_.dual);
    for (std::size_t i = 0; i < iterate_.s.size(); ++i) {
      // Taking s as h − Gx makes the inequality residual zero, but s may be negative: h = 1 and Gx
      // = 3 give s = −2 and a violation of at least 2.
      iterate_.s[i] = model_.problem.h[i] - residuals_.Gx[i];
      violation = std::max(violation, -iterate_.s[i]);
    }
    const double size = std::max({1.0, base::norm_inf(iterate_.s), base::norm_inf(iterate_.z)});
    // With size 2, a violation of 2 is cut to a shift of 0.2, while a violation of 0 still gives
    // 2e-9, which keeps the start off the boundary.
    const double shift = std::clamp(violation, kSmallestShift * size, kLargestShift * size);
    model_.cone.push_to_interior(iterate_.s, iterate_.z, shift);
  }

  ConvexResult run() {
    // The loop tests its limit only after a step, against iter + 1, so a limit of 0 has to be
    // caught here; the starting point is then returned as it is.
    const ConvexStatus status = settings_.max_iter > 0 ? iterate() : ConvexStatus::IterationLimit;
    // Must come before the result is made, which moves the iterate away.
    report_end(status);
    ConvexResult result = normalized_certificate(
        status,
        make_result(model_.problem, std::move(iterate_), status, now_.iter, std::move(history_)));
    result.stopped_unjudged = stopped_unjudged_;
    return result;
  }

 private:
  ConvexStatus iterate() {
    for (;; ++now_.iter) {
      measure();
      if (debugger_stops(DebuggerEvent::IterationStart)) return ConvexStatus::IterationLimit;
      // NaN fails every comparison with the tolerance, so without this test the pass would go on
      // to factor with it.
      if (!std::isfinite(error_)) return ConvexStatus::NumericalFailure;
      if (error_ < settings_.tol && is_optimal()) {
        record();
        return ConvexStatus::Optimal;
      }
      // Reached only when the judge has just refused a point that meets the tolerance. The status
      // is that of an iteration limit, and `stopped_unjudged_` is what tells the caller the two
      // apart.
      if (error_ < settings_.tol && settings_.stop_unjudged && judge_ != nullptr &&
          model_.cone.is_orthant() &&
          sees_no_cost_off_its_bounds(model_, iterate_, settings_.tol)) {
        record();
        iterate_ = with_held_multipliers(std::move(iterate_));
        stopped_unjudged_ = true;
        return ConvexStatus::IterationLimit;
      }
      const auto infeasible =
          check_infeasibility(model_.cone, iterate_, residuals_, settings_.infeas_tol);
      // A certificate that the judge refuses does not end the pass, which goes on to its step.
      if (infeasible && (judge_ == nullptr || judge_->certifies(*infeasible, answer()))) {
        return *infeasible;
      }
      // On failure the step has not been taken, so the iterate that is judged and returned is the
      // one measured in this pass.
      if (!factor_kkt() || !find_step()) return breakdown_status();
      if (debugger_stops(DebuggerEvent::DirectionComputed)) return ConvexStatus::IterationLimit;
      take_step();
      if (debugger_stops(DebuggerEvent::StepAccepted)) return ConvexStatus::IterationLimit;
      // The record joins the measurements from before the step with the lengths of the step
      // itself.
      record();
      // The limit counts steps: with `max_iter` = 3, the passes 0, 1 and 2 take one each, and the
      // loop ends without measuring the last point.
      if (now_.iter + 1 == settings_.max_iter) return ConvexStatus::IterationLimit;
    }
  }

  void measure() {
    residuals_.update(model_, iterate_);
    // Building the record anew also resets the step lengths, so a pass that ends before its step
    // does not report those of the pass before.
    now_ = {.iter = now_.iter,
            .objective = residuals_.primal_objective,
            .primal_infeasibility = residuals_.primal,
            .dual_infeasibility = residuals_.dual,
            .mu = model_.cone.mu(iterate_.s, iterate_.z)};
    error_ = worst_of(residuals_.primal, residuals_.dual, now_.mu);
  }

  bool factor_kkt() {
    if (!scaling_.update(iterate_.s, iterate_.z)) return false;
    KktSystem& system = kkt_.system();
    system.set_cone_blocks(scaling_, settings_.static_reg);
    system.set_equality_regularization(equality_regularization(now_.mu, settings_.static_reg));
    const double size = std::max(
        {base::norm_inf(iterate_.x), base::norm_inf(iterate_.y), base::norm_inf(iterate_.z)});
    // The first tolerance shrinks as the iterate grows: with `tol` = 1e-8 and size 100 it is
    // 1e-10, while sizes below 1 leave it at `tol`.
    system.set_primal_regularization(primal_shifts_.update(
        iterate_, settings_.static_reg, settings_.tol / std::max(1.0, size), settings_.tol));
    return kkt_.factor();
  }

  /// Sets the direction and the step lengths. Without cone rows the predictor is Newton's step.
  bool find_step() {
    scaling_.centering_ds(0.0, iterate_.s, iterate_.z, w_);
    if (!solve_for_step()) return false;
    // Without cone rows the divisions by the number of rows and by mu below would be by zero.
    if (w_.empty()) return true;
    const double affine_mu =
        complementarity_after(iterate_, now_.alpha_primal, now_.alpha_dual, direction_) /
        static_cast<double>(w_.size());
    const double progress = affine_mu / now_.mu;
    // The better the predictor does, the lower the target: mu = 0.1 and an affine mu of 0.02 give
    // progress 0.2 and a target of 0.1·0.008 = 8e-4.
    const double target = now_.mu * progress * progress * progress;
    // Reads the predictor's ds and dz, which the second solve then overwrites; both solves use the
    // same factors.
    scaling_.combined_ds(target, iterate_.s, iterate_.z, direction_.s, direction_.z, w_);
    return solve_for_step();
  }

  bool solve_for_step() {
    kkt_rhs(residuals_, w_, rhs_);
    // The solution replaces the right-hand side in `rhs_`, and it must be finite before the
    // direction is taken from it.
    if (!kkt_.solve(rhs_) || !base::all_finite(rhs_)) return false;
    split_direction(rhs_, direction_);
    // ds is not among the unknowns of the KKT system; it follows from `w_` and the new dz, so the
    // direction must be split first.
    scaling_.recover_ds(w_, direction_.z, direction_.s);
    now_.alpha_primal = scaling_.primal_step(iterate_.s, direction_.s, settings_.step_fraction);
    now_.alpha_dual = scaling_.dual_step(iterate_.z, direction_.z, settings_.step_fraction);
    return true;
  }

  void take_step() {
    // x and s share one length so that Gx + s − h shrinks as a whole: a length of 0.9 leaves about
    // a tenth of it.
    axpy(now_.alpha_primal, direction_.x, iterate_.x);
    axpy(now_.alpha_primal, direction_.s, iterate_.s);
    axpy(now_.alpha_dual, direction_.y, iterate_.y);
    axpy(now_.alpha_dual, direction_.z, iterate_.z);
  }

  /// Whether the caller's judge finds the iterate optimal, with its variables that rows of their
  /// own hold at their bounds moved onto them, and its active rows then held, where that point is,
  /// and then it is the answer.
  bool is_optimal() {
    if (judge_ == nullptr) return true;
    std::optional<HsdeIterate> end =
        optimal_end(model_, iterate_, settings_.tol, [&](const HsdeIterate& at) {
          return judge_->is_optimal(
              make_result(model_.problem, at, ConvexStatus::Optimal, now_.iter));
        });
    // The point that the judge accepted replaces the iterate, so the result holds exactly what was
    // judged. If none was accepted, the iterate stays and the loop can go on from it.
    if (end) iterate_ = std::move(*end);
    return end.has_value();
  }

  [[nodiscard]] ConvexResult answer() const {
    // "Optimal" here is only the label under which the judge measures the point, not a finding.
    return make_result(model_.problem, iterate_, ConvexStatus::Optimal, now_.iter);
  }

  /// A loop that breaks down returns its iterate, which the caller's judge measures as it would
  /// an optimal one: "optimal_inaccurate" where that holds to 1000·`tol`.
  [[nodiscard]] ConvexStatus breakdown_status() const {
    if (judge_ == nullptr) return ConvexStatus::NumericalFailure;
    return judge_->breakdown_status(answer());
  }

  void record() {
    if (settings_.collect_iterates) history_.push_back(now_);
  }

  bool debugger_stops(DebuggerEvent event, std::optional<std::string> message = {}) {
    if (debugger_ == nullptr) return false;
    HsdeIntrospection view({event, now_, error_, std::move(message)}, iterate_, direction_,
                           HsdeIntrospection::Scalars::Absent);
    return debugger_->on_event(view);
  }

  void report_end(ConvexStatus status) {
    if (debugger_ == nullptr) return;
    // The last step may have moved the iterate after it was measured, so these two are computed
    // again.
    now_.mu = model_.cone.mu(iterate_.s, iterate_.z);
    now_.objective = model_.problem.objective(iterate_.x);
    error_ = 0.0;
    debugger_stops(DebuggerEvent::Finished, std::string(name(status)));
  }

  const ConicModel& model_;
  const ConvexSettings& settings_;
  KktSetup& kkt_;
  SolverDebugger* debugger_;
  const CallerJudge* judge_;
  ConeScaling scaling_;
  HsdeIterate iterate_;
  Residuals residuals_;
  PrimalShifts primal_shifts_;
  Direction direction_;
  // The complementarity term of the current solve, first the predictor's and then the combined
  // one, with one entry for each inequality row.
  std::vector<double> w_;
  std::vector<double> rhs_;
  ConvexIterRecord now_;
  double error_ = 0.0;
  std::vector<ConvexIterRecord> history_;
  bool stopped_unjudged_ = false;
};

}  // namespace

ConvexResult qp_ipm_loop(const ConicModel& model, const ConvexSettings& settings, KktSetup& kkt,
                         const ConvexWarmStart* warm, SolverDebugger* debugger,
                         const CallerJudge* judge) {
  QpLoop loop(model, settings, kkt, debugger, judge);
  if (warm != nullptr) loop.start_from(*warm);
  return loop.run();
}

}  // namespace tarsel::convex
