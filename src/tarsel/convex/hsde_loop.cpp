#include "tarsel/convex/hsde_loop.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "base/extrema.h"
#include "tarsel/convex/centrality_correction.h"
#include "tarsel/convex/embedding.h"

namespace tarsel::convex {
namespace {

using base::norm_inf;

/// A constant solve with a larger relative residual calls for more regularization.
constexpr double kAcceptableResidual = 1e-8;
/// The fraction of `tol` of the objective that the gap must reach before the loop leaves its stop
/// to the caller's judge: as the absolute test does where the objective is near 1, it keeps room
/// for the rows of right-hand side 0 whose terms vanish, which the judge measures against floors.
constexpr double kJudgedMargin = 0.1;

/// The shifts of one iteration's KKT matrix, which grow until it factors well.
class Regularization {
 public:
  /// `primal` computes the shifts of the variables, and must outlive this object.
  Regularization(const Embedding& embedding, const ConicModel& model,
                 const ConvexSettings& settings, PrimalShifts& primal)
      : shifts_(primal), equality_(equality_regularization(embedding.mu(), settings.static_reg)) {
    // δ·Δx perturbs the dual rows and δ_cone·Δz the cone rows, so both have to stay below the
    // tolerance however large the iterate is in the units of x.
    const HsdeIterate& at = embedding.iterate();
    const double size = std::max({norm_inf(at.x), norm_inf(at.y), norm_inf(at.z)}) / at.tau;
    const double harmless = settings.tol / std::max(1.0, size);
    uniform_ = std::max(base::min_ignoring_nan(harmless, settings.static_reg), kSmallestCone);
    cone_ = uniform_;
    // Over second-order and PSD blocks one shift serves all variables: smaller ones there cost
    // accuracy and iterations.
    if (model.cone.is_orthant()) {
      primal_ = shifts_.update(at, uniform_, harmless, settings.tol);
    } else {
      primal_ = shifts_.uniform(uniform_);
    }
  }

  [[nodiscard]] ConstSlice primal() const { return primal_; }
  [[nodiscard]] double equality() const { return equality_; }
  [[nodiscard]] double cone() const { return cone_; }

  /// A shift that no row carries would only factor the same matrix again.
  [[nodiscard]] bool can_escalate(const ConvexProblem& problem) const {
    const bool equality_can_grow = problem.m_eq() > 0 && equality_ < kLargestEquality;
    const bool cone_can_grow = problem.m_ineq() > 0 && cone_ < kLargestCone;
    return escalations_ < kMaxEscalations && (equality_can_grow || cone_can_grow);
  }

  /// A matrix that does not factor well with the shifts of the variables of small terms gets the
  /// shift of the others.
  void escalate() {
    primal_ = shifts_.uniform(uniform_);
    equality_ = std::min(kGrowth * std::max(equality_, kLeastEscalatedEquality), kLargestEquality);
    cone_ = std::min(kGrowth * cone_, kLargestCone);
    ++escalations_;
  }

 private:
  static constexpr int kMaxEscalations = 20;
  static constexpr double kGrowth = 10.0;
  static constexpr double kLeastEscalatedEquality = 1e-8;
  static constexpr double kLargestEquality = 0.1;
  static constexpr double kSmallestCone = 1e-14;
  static constexpr double kLargestCone = 1e-7;

  double uniform_ = 0.0;
  PrimalShifts& shifts_;
  ConstSlice primal_;
  double equality_;
  double cone_ = 0.0;
  int escalations_ = 0;
};

class HsdeLoop {
 public:
  HsdeLoop(const ConicModel& model, const ConvexSettings& settings, KktSetup kkt,
           const CallerJudge* judge)
      : model_(model),
        problem_(model.problem),
        settings_(settings),
        judge_(judge),
        embedding_(model, settings, std::move(kkt), Embedding::Refinement::Iterative),
        primal_shifts_(model),
        direction_(model),
        rhs_norm_(std::max(norm_inf(problem_.b), norm_inf(problem_.h))),
        cost_norm_(norm_inf(problem_.c)) {
    if (problem_.m_ineq() > 0 && model.cone.is_orthant()) centrality_.emplace(model);
  }

  ConvexResult run() {
    const ConvexStatus status = settings_.max_iter > 0 ? iterate() : ConvexStatus::IterationLimit;
    const HsdeIterate& at = final_ ? *final_ : embedding_.iterate();
    ConvexResult result = normalized_certificate(
        status, make_result(problem_, at, status, iteration_, std::move(history_)));
    result.stopped_unjudged = stopped_unjudged_;
    return result;
  }

 private:
  ConvexStatus iterate() {
    for (;; ++iteration_) {
      if (!embedding_.measure()) return ConvexStatus::NumericalFailure;
      const Errors errors = measure_errors();
      const bool converged = has_converged(errors);
      if ((converged || near_judged_optimum(errors)) && is_optimal()) {
        record(0.0);
        return ConvexStatus::Optimal;
      }
      if (converged && settings_.stop_unjudged && judge_ != nullptr && model_.cone.is_orthant() &&
          sees_no_cost_off_its_bounds(model_, embedding_.iterate(), settings_.tol)) {
        record(0.0);
        final_ = with_held_multipliers(embedding_.iterate());
        stopped_unjudged_ = true;
        return ConvexStatus::IterationLimit;
      }
      if (embedding_.iterate().tau < kSmallTau * embedding_.iterate().kappa) {
        const auto infeasible = embedding_.certificate();
        if (infeasible && (judge_ == nullptr || judge_->certifies(*infeasible, answer()))) {
          return *infeasible;
        }
      }
      const std::optional<double> alpha = factor_kkt() ? find_step() : std::nullopt;
      if (!alpha) {
        if (judge_ != nullptr) return judge_->breakdown_status(answer());
        return breakdown_status(errors.attainable, settings_.tol);
      }
      record(*alpha);
      embedding_.take_step(*alpha, direction_);
      if (iteration_ + 1 == settings_.max_iter) return ConvexStatus::IterationLimit;
    }
  }

  struct Errors {
    double absolute;
    /// Relative to the size of the terms where their rounding alone exceeds `tol`, else absolute.
    double attainable;
    double complementarity;  ///< sᵀz relative to the objective.
    /// The residuals relative to their terms, and the gap relative to the objective itself.
    double residuals;
    double gap_to_objective;
  };

  Errors measure_errors() const {
    const Residuals& r = embedding_.residuals();
    const HsdeIterate& at = embedding_.iterate();
    const double primal_terms = std::max({norm_inf(r.Ax), norm_inf(r.Gx), norm_inf(at.s)});
    const double dual_terms = std::max({norm_inf(r.Px), norm_inf(r.Aty), norm_inf(r.Gtz)});
    const double primal_size = std::max(primal_terms / at.tau, rhs_norm_);
    const double dual_size = std::max(dual_terms / at.tau, cost_norm_);
    const double gap_size = std::max(std::abs(r.primal_objective), std::abs(r.dual_objective));

    const double absolute = worst_of(r.primal, r.dual, r.gap);
    const double rounding = base::kEpsilon * std::max({primal_size, dual_size, gap_size});
    const double complementarity = dot(at.s, at.z) / (at.tau * at.tau) / (1.0 + gap_size);
    const double primal = r.primal / (1.0 + primal_size);
    const double dual = r.dual / (1.0 + dual_size);
    const double residuals = worst_of(primal, dual, 0.0);
    const double gap_to_objective = r.gap / gap_size;
    if (!(rounding > settings_.tol)) {
      const double gap = gap_rounding() > settings_.tol ? r.gap / (1.0 + gap_size) : r.gap;
      return {absolute, worst_of(r.primal, r.dual, gap), complementarity, residuals,
              gap_to_objective};
    }
    return {absolute, worst_of(primal, dual, r.gap / (1.0 + gap_size)), complementarity, residuals,
            gap_to_objective};
  }

  /// The gap sums cᵀx, bᵀy, hᵀz and xᵀPx, n + m products in all, whose rounding grows with their
  /// sizes and, as a long sum's does, with the square root of their count. Where their terms are
  /// far larger than the objective, it can stay above `tol` however close the iterate is.
  double gap_rounding() const {
    const HsdeIterate& at = embedding_.iterate();
    const auto terms = [](ConstSlice a, ConstSlice b) {
      double sum = 0.0;
      for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(a[i] * b[i]);
      return sum;
    };
    const double size = (terms(problem_.c, at.x) + terms(problem_.b, at.y) +
                         terms(problem_.h, at.z) + embedding_.residuals().xPx / at.tau) /
                        at.tau;
    const auto count = static_cast<double>(problem_.n + problem_.m_eq() + problem_.m_ineq());
    return base::kEpsilon * std::sqrt(count) * size;
  }

  /// Residuals that are small only against large terms can cancel most of sᵀz in the gap, which
  /// then says little about the objective.
  bool has_converged(const Errors& errors) const {
    if (errors.absolute < settings_.tol) return true;
    return errors.attainable < settings_.tol &&
           errors.complementarity < kNearlyOptimal * settings_.tol;
  }

  /// The copy brings the objective's largest entry to 1, not its value, so an absolute gap is
  /// that much tighter or looser than the caller's judge, who measures it against the terms of the
  /// two objectives: far below `tol` where the objective is large, above it where it is small.
  /// Where the gap is small against the objective the judge is asked, and it alone says when the
  /// iterate is optimal.
  bool near_judged_optimum(const Errors& errors) const {
    return judge_ != nullptr && errors.residuals < settings_.tol &&
           errors.gap_to_objective < kJudgedMargin * settings_.tol;
  }

  /// Factors the KKT matrix and solves for the constant right-hand side. With no escalation left,
  /// a wrong inertia or an inexact solve is put up with.
  bool factor_kkt() {
    if (!embedding_.update_scaling()) return false;
    KktSetup& kkt = embedding_.kkt();
    for (Regularization shifts(embedding_, model_, settings_, primal_shifts_);; shifts.escalate()) {
      const bool last_attempt = !shifts.can_escalate(problem_);
      embedding_.set_cone_blocks(shifts.cone());
      kkt.system().set_primal_regularization(shifts.primal());
      kkt.system().set_equality_regularization(shifts.equality());
      if (!kkt.factor()) {
        if (last_attempt) return false;
        continue;
      }
      const std::size_t constraint_rows = problem_.m_eq() + problem_.m_ineq();
      if (kkt.has_fewer_negative_eigenvalues(constraint_rows) && !last_attempt) continue;
      const std::optional<double> residual = embedding_.solve_constant();
      if (!residual) return false;
      if (*residual <= kAcceptableResidual || last_attempt) return true;
    }
  }

  /// Sets the direction and returns its step length.
  std::optional<double> find_step() {
    const std::optional<double> sigma = embedding_.predict();
    if (!sigma) return std::nullopt;
    if (!embedding_.combined_direction(*sigma * embedding_.mu(), direction_)) return std::nullopt;
    const double alpha = embedding_.step_length(direction_);
    if (!centrality_ || !(embedding_.mu() > 0.0)) return alpha;
    return centrality_->improve(embedding_, direction_, alpha);
  }

  /// Whether the caller's judge finds the current iterate optimal, with its variables that rows of
  /// their own hold at their bounds moved onto them, and its active rows then held, where that
  /// point is, and then it is the answer.
  bool is_optimal() {
    if (judge_ == nullptr) return true;
    if (!model_.cone.is_orthant()) return judge_->is_optimal(answer());
    std::optional<HsdeIterate> end =
        optimal_end(model_, embedding_.iterate(), settings_.tol, [&](const HsdeIterate& at) {
          return judge_->is_optimal(make_result(problem_, at, ConvexStatus::Optimal, iteration_));
        });
    if (end) final_ = std::move(*end);
    return end.has_value();
  }

  /// The current iterate as the loop would report it.
  [[nodiscard]] ConvexResult answer() const {
    return make_result(problem_, embedding_.iterate(), ConvexStatus::Optimal, iteration_);
  }

  void record(double alpha) {
    if (!settings_.collect_iterates) return;
    const Residuals& r = embedding_.residuals();
    history_.push_back(
        {iteration_, r.primal_objective, r.primal, r.dual, embedding_.mu(), alpha, alpha});
  }

  const ConicModel& model_;
  const ConvexProblem& problem_;
  const ConvexSettings& settings_;
  const CallerJudge* judge_;
  Embedding embedding_;
  PrimalShifts primal_shifts_;
  Direction direction_;
  std::optional<CentralityCorrection> centrality_;
  double rhs_norm_;
  double cost_norm_;
  std::uint64_t iteration_ = 0;
  /// The optimal answer where it differs from the last iterate.
  std::optional<HsdeIterate> final_;
  bool stopped_unjudged_ = false;
  std::vector<ConvexIterRecord> history_;
};

}  // namespace

ConvexResult hsde_ipm_loop(const ConicModel& model, const ConvexSettings& settings,
                           BackendPolicy policy, const CallerJudge* judge) {
  std::optional<KktSetup> kkt = setup_kkt(model, settings.static_reg, policy);
  if (!kkt) return zero_failure_result(model.problem);
  return HsdeLoop(model, settings, std::move(*kkt), judge).run();
}

}  // namespace tarsel::convex
