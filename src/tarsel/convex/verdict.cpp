#include "tarsel/convex/verdict.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "base/extrema.h"
#include "tarsel/convex/embedding.h"
#include "tarsel/convex/residuals.h"
#include "tarsel/convex/row_scaling.h"

namespace tarsel::convex {
namespace {

using base::max_carrying_nan;

/// The equations of a certificate must hold to this fraction of its size, as in the loops.
constexpr double kEquationTolerance = 1e-10;

void raise(double& worst, double value) { worst = max_carrying_nan(worst, value); }

/// violation/size, and 0 where nothing is violated, also against a size of 0 (a row without entries
/// whose right-hand side is 0).
double relative(double violation, double size) {
  return violation > 0.0 || std::isnan(violation) ? violation / size : 0.0;
}

/// max(‖c‖∞, max|P_ij|), or 1 for a zero objective: the objective's size at an x of unit size.
double objective_size(const ConvexProblem& problem) {
  const double size = largest_objective_entry(problem);
  return size > 0.0 ? size : 1.0;
}

/// Σ rhs_i·multipliers_i over the rows whose multiplier is not 0: a row that cannot bind, such as
/// 0 ≤ +∞, has the multiplier 0 and takes no part, as a bound does.
double weighted_rhs(ConstSlice rhs, ConstSlice multipliers) {
  double sum = 0.0;
  for (std::size_t i = 0; i < rhs.size(); ++i) {
    if (multipliers[i] != 0.0) sum += rhs[i] * multipliers[i];
  }
  return sum;
}

/// max_j |m_ij| for each row i of M.
std::vector<double> row_norms(std::span<const Triplet> M, std::size_t rows) {
  std::vector<double> norms(rows);
  for (const Triplet& entry : M) raise(norms[entry.row], std::abs(entry.value));
  return norms;
}

/// For each row i of M the power of two nearest below max_j |m_ij|, or 1 for a row without a
/// finite nonzero entry: dividing by it is exact.
std::vector<double> row_units(std::span<const Triplet> M, std::size_t rows) {
  std::vector<double> units = row_norms(M, rows);
  for (double& unit : units) {
    unit = unit > 0.0 && std::isfinite(unit) ? std::ldexp(1.0, std::ilogb(unit)) : 1.0;
  }
  return units;
}

/// The worst violation(M·x − rhs) of a row relative to the row's size at x, max(|rhs_i|, Σ_j
/// |m_ij|·max(|x_j|, 1)). Both are taken in units of the row's largest entry, exactly, so that
/// neither overflows for a row of huge entries.
template <typename Violation>
double worst_row(std::span<const Triplet> M, ConstSlice rhs, ConstSlice x, Violation violation) {
  const std::vector<double> units = row_units(M, rhs.size());
  std::vector<double> product(rhs.size());
  std::vector<double> size(rhs.size());
  for (const auto& [row, col, value] : M) {
    const double entry = value / units[row];
    product[row] += entry * x[col];
    size[row] += std::abs(entry) * std::max(std::abs(x[col]), 1.0);
  }
  double worst = 0.0;
  for (std::size_t i = 0; i < rhs.size(); ++i) {
    const double b = rhs[i] / units[i];
    raise(worst, relative(violation(product[i] - b), std::max(std::abs(b), size[i])));
  }
  return worst;
}

double primal_error(const ConvexResult& result, const ConvexProblem& problem) {
  double worst = worst_row(problem.A, problem.b, result.x, [](double r) { return std::abs(r); });
  raise(worst, worst_row(problem.G, problem.h, result.x, [](double r) { return r; }));
  for (std::size_t j = 0; j < problem.n; ++j) {
    const double x = result.x[j];
    const double unit = std::max(std::abs(x), 1.0);
    if (problem.has_lower(j)) {
      const double lower = problem.lower(j);
      raise(worst, relative(lower - x, std::max(std::abs(lower), unit)));
    }
    if (problem.has_upper(j)) {
      const double upper = problem.upper(j);
      raise(worst, relative(x - upper, std::max(std::abs(upper), unit)));
    }
  }
  return worst;
}

/// Against the objective's gradient, not the multipliers: large multipliers that cancel leave a
/// residual that is small against them and still far from the gradient's size.
double dual_error(const ConvexResult& result, const ConvexProblem& problem, double objective) {
  std::vector<double> residual(problem.n);
  sym_triplet_matvec(problem.P, result.x, residual);
  const double curvature = base::norm_inf(residual);
  transposed_triplet_matvec(problem.A, result.y, residual);
  transposed_triplet_matvec(problem.G, result.z, residual);
  for (std::size_t j = 0; j < problem.n; ++j) {
    residual[j] += problem.c[j] - result.z_lb[j] + result.z_ub[j];
  }
  return base::norm_inf(residual) / base::max_carrying_nan(objective, curvature);
}

double gap_error(const ConvexResult& result, const ConvexProblem& problem, double objective) {
  std::vector<double> Px(problem.n);
  sym_triplet_matvec(problem.P, result.x, Px);
  const double quadratic = 0.5 * dot(result.x, Px);
  const double primal = quadratic + dot(problem.c, result.x);
  double dual = -quadratic - dot(problem.b, result.y) - weighted_rhs(problem.h, result.z);
  for (std::size_t j = 0; j < problem.n; ++j) {
    if (problem.has_lower(j)) dual += problem.lower(j) * result.z_lb[j];
    if (problem.has_upper(j)) dual -= problem.upper(j) * result.z_ub[j];
  }
  const double size = std::max({std::abs(primal), std::abs(dual), objective});
  return std::abs(primal - dual) / size;
}

/// y and z with r = Aᵀy + Gᵀz − z_lb + z_ub and β = bᵀy + hᵀz − lbᵀz_lb + ubᵀz_ub < 0 show that
/// rᵀx ≤ β for every feasible x, so that ‖x‖₁ ≥ −β/‖r‖∞: neither quantity changes with the units of
/// a row. The loops ask for ‖r‖∞ ≤ 1e-10·d and β < −`infeas_tol`·d with d the size of y and z,
/// that is a radius of `infeas_tol`/1e-10, and so does this test.
bool certifies_primal_infeasible(const ConvexResult& result, const ConvexProblem& problem,
                                 double infeas_tol) {
  const auto nonnegative = [](double v) { return v >= 0.0; };
  if (!std::ranges::all_of(result.z, nonnegative) ||
      !std::ranges::all_of(result.z_lb, nonnegative) ||
      !std::ranges::all_of(result.z_ub, nonnegative)) {
    return false;
  }
  std::vector<double> residual(problem.n);
  transposed_triplet_matvec(problem.A, result.y, residual);
  transposed_triplet_matvec(problem.G, result.z, residual);
  double rhs = dot(problem.b, result.y) + weighted_rhs(problem.h, result.z);
  for (std::size_t j = 0; j < problem.n; ++j) {
    const double lower = problem.has_lower(j) ? result.z_lb[j] : 0.0;
    const double upper = problem.has_upper(j) ? result.z_ub[j] : 0.0;
    residual[j] += upper - lower;
    if (lower != 0.0) rhs -= problem.lower(j) * lower;
    if (upper != 0.0) rhs += problem.upper(j) * upper;
  }
  return rhs < 0.0 && -rhs * kEquationTolerance > infeas_tol * base::norm_inf(residual);
}

bool certifies_dual_infeasible(const ConvexResult& result, const ConvexProblem& problem,
                               double infeas_tol) {
  const double size = base::norm_inf(result.x);
  if (!(size > 0.0)) return false;
  const double margin = infeas_tol * size;
  const double objective = objective_size(problem);
  if (!(dot(problem.c, result.x) < -margin * objective)) return false;
  std::vector<double> Px(problem.n);
  sym_triplet_matvec(problem.P, result.x, Px);
  if (!(base::norm_inf(Px) <= kEquationTolerance * objective * size)) return false;

  std::vector<double> Ax(problem.m_eq());
  triplet_matvec(problem.A, result.x, Ax);
  const std::vector<double> eq_norms = row_norms(problem.A, problem.m_eq());
  for (std::size_t i = 0; i < Ax.size(); ++i) {
    if (!(std::abs(Ax[i]) <= kEquationTolerance * eq_norms[i] * size)) return false;
  }
  std::vector<double> Gx(problem.m_ineq());
  triplet_matvec(problem.G, result.x, Gx);
  const std::vector<double> ineq_norms = row_norms(problem.G, problem.m_ineq());
  for (std::size_t i = 0; i < Gx.size(); ++i) {
    if (!(Gx[i] <= margin * ineq_norms[i])) return false;
  }
  for (std::size_t j = 0; j < problem.n; ++j) {
    if (problem.has_lower(j) && !(result.x[j] >= -margin)) return false;
    if (problem.has_upper(j) && !(result.x[j] <= margin)) return false;
  }
  return true;
}

}  // namespace

double RelativeErrors::worst() const { return worst_of(primal, dual, gap); }

RelativeErrors relative_errors(const ConvexResult& result, const ConvexProblem& problem) {
  const double objective = objective_size(problem);
  return {.primal = primal_error(result, problem),
          .dual = dual_error(result, problem, objective),
          .gap = gap_error(result, problem, objective)};
}

bool certifies(ConvexStatus claim, const ConvexResult& result, const ConvexProblem& problem,
               double infeas_tol) {
  if (claim == ConvexStatus::PrimalInfeasible) {
    return certifies_primal_infeasible(result, problem, infeas_tol);
  }
  if (claim == ConvexStatus::DualInfeasible) {
    return certifies_dual_infeasible(result, problem, infeas_tol);
  }
  return false;
}

CallerJudge::CallerJudge(const ConvexProblem& caller, const ConvexSettings& settings)
    : caller_(&caller), tol_(settings.tol), infeas_tol_(settings.infeas_tol) {}

CallerJudge::CallerJudge(const CallerJudge& outer, Map to_outer)
    : caller_(outer.caller_),
      outer_(&outer),
      to_outer_(std::move(to_outer)),
      tol_(outer.tol_),
      infeas_tol_(outer.infeas_tol_) {}

ConvexResult CallerJudge::to_caller(ConvexResult answer) const {
  if (to_outer_) answer = to_outer_(std::move(answer));
  if (outer_ != nullptr) return outer_->to_caller(std::move(answer));
  return answer;
}

double CallerJudge::error(ConvexResult answer) const {
  return relative_errors(to_caller(std::move(answer)), *caller_).worst();
}

bool CallerJudge::is_optimal(ConvexResult answer) const { return error(std::move(answer)) < tol_; }

bool CallerJudge::certifies(ConvexStatus claim, ConvexResult answer) const {
  return convex::certifies(claim, to_caller(std::move(answer)), *caller_, infeas_tol_);
}

ConvexStatus CallerJudge::breakdown_status(ConvexResult answer) const {
  return convex::breakdown_status(error(std::move(answer)), tol_);
}

CallerJudge with_bound_rows(const CallerJudge& judge, const ConvexProblem& problem,
                            std::span<const BoundRow> bound_rows) {
  if (bound_rows.empty()) return {judge, {}};
  return {judge, [&problem, bound_rows](ConvexResult result) {
            return recover_qp_solution(problem, bound_rows, std::move(result));
          }};
}

CallerJudge with_bound_rows(const CallerJudge& judge, std::size_t n, std::size_t m_ineq,
                            std::span<const BoundRow> bound_rows) {
  if (bound_rows.empty()) return {judge, {}};
  return {judge, [n, m_ineq, bound_rows](ConvexResult result) {
            return recover_qp_solution(n, m_ineq, bound_rows, std::move(result));
          }};
}

}  // namespace tarsel::convex
