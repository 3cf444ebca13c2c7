#pragma once

#include <cstddef>
#include <functional>
#include <span>

#include "tarsel/convex/bound_rows.h"
#include "tarsel/convex/problem.h"
#include "tarsel/convex/result.h"
#include "tarsel/convex/settings.h"

namespace tarsel::convex {

/// The measures of an answer in the caller's units, each relative to the data it comes from, so
/// that none of them changes when a row or the objective is multiplied by a factor:
/// - each row's violation against the row's own size at x, max(|b_i|, Σ_j |a_ij|·max(|x_j|, 1));
///   a bound is a row with the single coefficient 1;
/// - the dual residual Px + c + Aᵀy + Gᵀz − z_lb + z_ub against the size of the objective's
///   gradient, max(σ, ‖Px‖∞) with σ = max(‖c‖∞, max|P_ij|), or 1 when the objective is zero: the
///   dual objective bounds the optimum only up to this residual per unit of x;
/// - the gap between the primal objective ½xᵀPx + cᵀx and the dual one −½xᵀPx − bᵀy − hᵀz +
///   Σ lb_j·z_lb,j − Σ ub_j·z_ub,j, against the larger of the two and σ.
struct RelativeErrors {
  double primal = 0.0;
  double dual = 0.0;
  double gap = 0.0;

  /// The worst of the three; NaN when one of them is.
  [[nodiscard]] double worst() const;
};

/// For a QP: every row of G in the nonnegative cone.
[[nodiscard]] RelativeErrors relative_errors(const ConvexResult& result,
                                             const ConvexProblem& problem);

/// A certificate of infeasibility judged by quantities that do not change with the units of a row
/// or of the objective. For `PrimalInfeasible`: z, z_lb, z_ub ≥ 0 and, with r = Aᵀy + Gᵀz − z_lb +
/// z_ub and β = bᵀy + hᵀz − lbᵀz_lb + ubᵀz_ub, −β > (`infeas_tol`/1e-10)·‖r‖∞: every feasible x
/// would have rᵀx ≤ β, so ‖x‖₁ ≥ −β/‖r‖∞, and the loops ask for the same radius. For
/// `DualInfeasible`: x with cᵀx < −`infeas_tol`·σ·‖x‖∞, ‖Px‖∞ ≤ 1e-10·σ·‖x‖∞ and, for each row
/// measured by its largest entry, |a·x| ≤ 1e-10·‖a‖∞·‖x‖∞ and g·x ≤ `infeas_tol`·‖g‖∞·‖x‖∞; x_j ≥
/// −`infeas_tol`·‖x‖∞ where lb_j is present and x_j ≤ `infeas_tol`·‖x‖∞ where ub_j is.
[[nodiscard]] bool certifies(ConvexStatus claim, const ConvexResult& result,
                             const ConvexProblem& problem, double infeas_tol);

/// Judges the answers of a loop against the caller's problem, whatever copy of it the loop runs
/// on: each copy adds the map that takes its answers back to the problem it was made from. A loop
/// reports "optimal", or a certificate, only when its caller's judge agrees.
class CallerJudge {
 public:
  using Map = std::function<ConvexResult(ConvexResult)>;

  /// `caller` must outlive the judge.
  CallerJudge(const ConvexProblem& caller, const ConvexSettings& settings);

  /// Judges answers to a copy of `outer`'s problem that `to_outer` maps back; an empty map is the
  /// identity. `outer` must outlive this judge.
  CallerJudge(const CallerJudge& outer, Map to_outer);

  /// Whether the answer is optimal to `tol` in the caller's units; also its worst relative error.
  [[nodiscard]] double error(ConvexResult answer) const;
  [[nodiscard]] bool is_optimal(ConvexResult answer) const;

  /// Whether `answer` certifies `claim`, PrimalInfeasible or DualInfeasible, for the caller.
  [[nodiscard]] bool certifies(ConvexStatus claim, ConvexResult answer) const;

  /// The status of a loop that breaks down at `answer`.
  [[nodiscard]] ConvexStatus breakdown_status(ConvexResult answer) const;

 private:
  [[nodiscard]] ConvexResult to_caller(ConvexResult answer) const;

  const ConvexProblem* caller_ = nullptr;
  const CallerJudge* outer_ = nullptr;
  Map to_outer_;
  double tol_ = 0.0;
  double infeas_tol_ = 0.0;
};

/// Judges the answers to `problem` without its bounds, whose rows `bound_rows` are, by `judge` of
/// `problem` itself. Both must outlive the result.
[[nodiscard]] CallerJudge with_bound_rows(const CallerJudge& judge, const ConvexProblem& problem,
                                          std::span<const BoundRow> bound_rows);
/// The same for a problem of n variables and m_ineq inequality rows.
[[nodiscard]] CallerJudge with_bound_rows(const CallerJudge& judge, std::size_t n,
                                          std::size_t m_ineq, std::span<const BoundRow> bound_rows);

}  // namespace tarsel::convex
