#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "tarsel/convex/bound_rows.h"
#include "tarsel/convex/problem.h"
#include "tarsel/convex/result.h"
#include "tarsel/convex/settings.h"

namespace tarsel::convex {

struct UnitBalance;

/// What a program's own data say about the units of its variables: x_j = unit_j·x̂_j with unit_j
/// = 2^column_logs_j of its `UnitBalance`, the units that the solve's copy rounds to powers of two.
/// They are the same bits in any powers of two of the rows and the objective, and follow the
/// variables' units to the accuracy of the balancing.
struct DataUnits {
  std::vector<double> unit;
  /// max_j |c_j|·unit_j and max_jl |P_jl|·unit_j·unit_l, or 1 for a zero objective: the size of
  /// the objective's largest term at x = unit.
  double objective = 1.0;
};

/// The units of the variables of `problem`.
[[nodiscard]] DataUnits data_units(const ConvexProblem& problem);
/// The same from the `balance` of `problem` that a solve has already made.
[[nodiscard]] DataUnits data_units(const ConvexProblem& problem, const UnitBalance& balance);

/// The measures of an answer in the caller's data at its own point, each a miss against the terms
/// it is made of, so that none of them has units and, by the triangle inequality, none of them
/// exceeds 2 where its terms are exact:
/// - each row's violation against max(Σ_j |a_ij·x_j|, |b_i|) (or |h_i|), no less than half the
///   sum of its terms; a bound is a row with the single coefficient 1, max(|x_j|, |bound_j|);
/// - each variable's dual residual (Px + c + Aᵀy + Gᵀz − z_lb + z_ub)_j against |c_j| + Σ_k
///   |P_jk·x_k| + Σ_i |a_ij·y_i| + Σ_i |g_ij·z_i| + z_lb,j + z_ub,j;
/// - the gap between the primal objective ½xᵀPx + cᵀx and the dual one −½xᵀPx − bᵀy − hᵀz +
///   Σ lb_j·z_lb,j − Σ ub_j·z_ub,j against the sum of their terms, Σ_jk |x_j·P_jk·x_k| entry by
///   entry, Σ_j |c_j·x_j|, Σ_i |b_i·y_i|, Σ_i |h_i·z_i| and Σ_j |bound_j·multiplier_j|; a far cost
///   whose variable is 0 and a far h_i whose multiplier is 0 add nothing;
/// - apart from it, the complementarity Σ|z_i·(h_i − g_i·x)| + Σ|z_lb,j·(x_j − lb_j)| +
///   Σ|z_ub,j·(ub_j − x_j)| against the primal objective's terms, Σ_jk |x_j·P_jk·x_k| + Σ_j
///   |c_j·x_j|: it is the gap taken without cancellation. The dual objective's terms can grow far
///   beyond the objective where the dual's optimal set is unbounded and the multipliers drift along
///   it, and the gap then lies within the rounding of terms that do not tell an optimum.
/// A floor stands in for the terms only where the measure's own datum is 0 (b_i, h_i or the bound
/// for a row, c_j for a variable) and its terms lie below `tol` of it: a row's largest term at x =
/// unit times max(1, max_j |x_j|/unit_j) over its own variables j; a bound's max(|x_j|, unit_j); a
/// variable's the gap's terms over max(|x_j|, unit_j). Never for the gap.
struct RelativeErrors {
  double primal = 0.0;
  double dual = 0.0;
  double gap = 0.0;
  double complementarity = 0.0;

  /// The worst of the four; NaN when one of them is.
  [[nodiscard]] double worst() const;
};

/// For a QP: every row of G in the nonnegative cone.
[[nodiscard]] RelativeErrors relative_errors(const ConvexResult& result,
                                             const ConvexProblem& problem, double tol);
[[nodiscard]] RelativeErrors relative_errors(const ConvexResult& result,
                                             const ConvexProblem& problem, const DataUnits& units,
                                             double tol);

/// A certificate of infeasibility judged by quantities that do not change with the units of a row,
/// of the objective or of a variable, with the units of the variables that the data set (see
/// `RelativeErrors`). For `PrimalInfeasible`: z, z_lb, z_ub ≥ 0 and, with r = Aᵀy + Gᵀz − z_lb +
/// z_ub and β = bᵀy + hᵀz − lbᵀz_lb + ubᵀz_ub, −β > (`infeas_tol`/1e-10)·max_j |r_j|·unit_j: every
/// feasible x would have rᵀx ≤ β, so Σ_j |x_j|/unit_j ≥ −β/max_j |r_j|·unit_j, and the loops ask
/// for the same radius. For `DualInfeasible` the ray d, x with each component below 1e-10 of its
/// largest in the units above, and each that would leave a bound along it, put at 0, by its own
/// terms alone: cᵀd < −`infeas_tol`·Σ_j |c_j·d_j|, each row of
/// P and A within 1e-10 of its terms along d (Σ_k |p_jk·d_k|, Σ_j |a_ij·d_j|), and each row of G
/// of finite h at most 1e-10 of them above 0; a far cost on a variable that d leaves at 0 adds
/// nothing.
[[nodiscard]] bool certifies(ConvexStatus claim, const ConvexResult& result,
                             const ConvexProblem& problem, double infeas_tol);
[[nodiscard]] bool certifies(ConvexStatus claim, const ConvexResult& result,
                             const ConvexProblem& problem, const DataUnits& units,
                             double infeas_tol);

/// `answer` with x moved into the present bounds of `problem`, its objective and its last record's
/// taken at that point: the point that the judge measures.
[[nodiscard]] ConvexResult within_bounds(const ConvexProblem& problem, ConvexResult answer);
/// The same for an optimal answer; a `DualInfeasible` ray as `certifies` measures it (see there);
/// any other is returned as it is.
[[nodiscard]] ConvexResult clean_answer(const ConvexProblem& problem, ConvexResult answer);

/// `answer` with status `claim` and, for a certificate, its certificate part (y, z, z_lb and z_ub,
/// or x) times the power of two that brings its largest entry to [1, 2): a certificate holds at
/// any positive multiple, and one of the size of 1/τ would overflow in units of rows far from 1.
[[nodiscard]] ConvexResult normalized_certificate(ConvexStatus claim, ConvexResult answer);

/// Judges the answers of a loop against the caller's problem, whatever copy of it the loop runs
/// on: each copy adds the map that takes its answers back to the problem it was made from. A loop
/// reports "optimal", or a certificate, only when its caller's judge agrees.
class CallerJudge {
 public:
  using Map = std::function<ConvexResult(ConvexResult)>;

  /// `caller` must outlive the judge.
  CallerJudge(const ConvexProblem& caller, const ConvexSettings& settings);
  /// The same with the caller's `units`, where the solve has them already.
  CallerJudge(const ConvexProblem& caller, const ConvexSettings& settings, DataUnits units);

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
  /// The caller's `DataUnits`, computed at the first answer to judge.
  [[nodiscard]] const DataUnits& units() const;

  struct UnitsOnce {
    std::once_flag once;
    DataUnits units;
  };

  const ConvexProblem* caller_ = nullptr;
  std::shared_ptr<UnitsOnce> units_;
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
