#include "tarsel/convex/verdict.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <utility>
#include <vector>

#include "base/extrema.h"
#include "tarsel/convex/embedding.h"
#include "tarsel/convex/residuals.h"
#include "tarsel/convex/unit_balance.h"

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

/// The size that an error is measured against: the sum of its own terms, by the triangle
/// inequality no less than the error itself wherever the terms are exact. A floor stands in only
/// where the measure's own datum is 0 (a row's right-hand side, a variable's cost) and its terms
/// lie below `tol` of the floor, as at a row whose variables all sit at 0: a datum that is not 0 is
/// a size of its own, and a miss that is a large share of its terms is never small.
double measure_size(double terms, bool zero_datum, double floor, double tol) {
  return zero_datum && terms < tol * floor ? floor : terms;
}

}  // namespace

DataUnits data_units(const ConvexProblem& problem) {
  return data_units(problem, balance_units(problem));
}

DataUnits data_units(const ConvexProblem& problem, const UnitBalance& balance) {
  const std::size_t n = problem.n;
  DataUnits reference{.unit = std::vector<double>(n)};
  for (std::size_t j = 0; j < n; ++j) {
    const double unit = std::exp2(balance.column_logs[j]);
    reference.unit[j] = unit > 0.0 && std::isfinite(unit) ? unit : 1.0;
  }
  double objective = 0.0;
  for (std::size_t j = 0; j < n; ++j) {
    raise(objective, std::abs(problem.c[j]) * reference.unit[j]);
  }
  for (const auto& [row, col, value] : problem.P) {
    raise(objective, std::abs(value) * reference.unit[row] * reference.unit[col]);
  }
  if (objective > 0.0 && std::isfinite(objective)) reference.objective = objective;
  return reference;
}

namespace {

/// Σ rhs_i·multipliers_i over the rows whose multiplier is not 0: a row that cannot bind, such as
/// 0 ≤ +∞, has the multiplier 0 and takes no part, as a bound does.
double weighted_rhs(ConstSlice rhs, ConstSlice multipliers) {
  double sum = 0.0;
  for (std::size_t i = 0; i < rhs.size(); ++i) {
    if (multipliers[i] != 0.0) sum += rhs[i] * multipliers[i];
  }
  return sum;
}

/// max_j |m_ij|·unit_j for each row i of M: the row's largest term at x = unit.
std::vector<double> reference_rows(std::span<const Triplet> M, std::size_t rows,
                                   const DataUnits& reference) {
  std::vector<double> sizes(rows);
  for (const auto& [row, col, value] : M) {
    raise(sizes[row], std::abs(value) * reference.unit[col]);
  }
  return sizes;
}

/// For each row i of M the power of two nearest below max_j |m_ij|·unit_j, or 1 for a row without a
/// finite nonzero entry: dividing by it is exact, and keeps the sums of the row from overflowing.
std::vector<double> row_units(std::span<const Triplet> M, std::size_t rows,
                              const DataUnits& reference) {
  std::vector<double> units = reference_rows(M, rows, reference);
  for (double& unit : units) {
    unit = unit > 0.0 && std::isfinite(unit) ? std::ldexp(1.0, std::ilogb(unit)) : 1.0;
  }
  return units;
}

/// The worst violation(M·x − rhs) of a row relative to the size of the row's own terms at x,
/// max(Σ_j |m_ij·x_j|, |rhs_i|): no less than half their sum, which no miss exceeds. A row whose
/// rhs_i is 0 and whose terms lie below `tol` of its floor, its largest term at x = unit times
/// max(1, the largest |x_j|/unit_j of its own variables), is held to that floor: a variable of
/// another row, however large, does not loosen it. All are taken in an exact unit of the row, so
/// that none overflows for a row of huge entries.
template <typename Violation>
double worst_row(std::span<const Triplet> M, ConstSlice rhs, ConstSlice x,
                 const DataUnits& reference, double tol, Violation violation) {
  const std::vector<double> units = row_units(M, rhs.size(), reference);
  std::vector<double> product(rhs.size());
  std::vector<double> terms(rhs.size());
  std::vector<double> floor(rhs.size());
  std::vector<double> size_of_x(rhs.size(), 1.0);
  for (const auto& [row, col, value] : M) {
    const double entry = value / units[row];
    product[row] += entry * x[col];
    terms[row] += std::abs(entry * x[col]);
    raise(floor[row], std::abs(entry) * reference.unit[col]);
    if (value != 0.0) raise(size_of_x[row], std::abs(x[col]) / reference.unit[col]);
  }
  double worst = 0.0;
  for (std::size_t i = 0; i < rhs.size(); ++i) {
    const double b = rhs[i] / units[i];
    const double off = violation(product[i] - b);
    const double size =
        measure_size(std::max(terms[i], std::abs(b)), b == 0.0, floor[i] * size_of_x[i], tol);
    raise(worst, relative(off, size));
  }
  return worst;
}

/// Each row against its own terms at x; a bound is a row of one variable, max(|x_j|, |bound|),
/// whose floor, where the bound is 0, is max(|x_j|, unit_j).
double primal_error(const ConvexResult& result, const ConvexProblem& problem,
                    const DataUnits& reference, double tol) {
  const ConstSlice x = result.x;
  double worst =
      worst_row(problem.A, problem.b, x, reference, tol, [](double r) { return std::abs(r); });
  raise(worst, worst_row(problem.G, problem.h, x, reference, tol, [](double r) { return r; }));
  const auto bound_error = [&](double off, double bound, std::size_t j) {
    const double terms = std::max(std::abs(bound), std::abs(x[j]));
    const double floor = std::max(std::abs(x[j]), reference.unit[j]);
    return relative(off, measure_size(terms, bound == 0.0, floor, tol));
  };
  for (std::size_t j = 0; j < problem.n; ++j) {
    if (problem.has_lower(j))
      raise(worst, bound_error(problem.lower(j) - x[j], problem.lower(j), j));
    if (problem.has_upper(j))
      raise(worst, bound_error(x[j] - problem.upper(j), problem.upper(j), j));
  }
  return worst;
}

/// Each variable's residual against the sum of its own terms, |c_j| + Σ_k |P_jk·x_k| + Σ_i
/// |a_ij·y_i| + Σ_i |g_ij·z_i| + z_lb,j + z_ub,j: a variable in units far smaller than another's is
/// held to its own terms, not to those of the largest c_j, and one whose large terms cancel to a
/// small (Gᵀz)_j only to their rounding, as a row is. Only where c_j is 0 and those terms lie below
/// `tol` of it is the floor its size: the gap's size over max(|x_j|, unit_j), so that the residual
/// moves the objective by less than `tol` of its terms along a step of the variable's size.
double dual_error(const ConvexResult& result, const ConvexProblem& problem,
                  const DataUnits& reference, double objective, double tol) {
  const std::size_t n = problem.n;
  std::vector<double> Px(n);
  std::vector<double> Aty(n);
  std::vector<double> Gtz(n);
  sym_triplet_matvec(problem.P, result.x, Px);
  transposed_triplet_matvec(problem.A, result.y, Aty);
  transposed_triplet_matvec(problem.G, result.z, Gtz);
  // The sizes of the terms of each variable in P·x, Aᵀy and Gᵀz, summed.
  std::vector<double> terms(n);
  for (const auto& [row, col, value] : problem.P) {
    terms[row] += std::abs(value * result.x[col]);
    if (row != col) terms[col] += std::abs(value * result.x[row]);
  }
  const auto add_transposed = [&terms](std::span<const Triplet> M, ConstSlice v) {
    for (const auto& [row, col, value] : M) terms[col] += std::abs(value * v[row]);
  };
  add_transposed(problem.A, result.y);
  add_transposed(problem.G, result.z);
  double worst = 0.0;
  for (std::size_t j = 0; j < n; ++j) {
    const double lower = problem.has_lower(j) ? result.z_lb[j] : 0.0;
    const double upper = problem.has_upper(j) ? result.z_ub[j] : 0.0;
    const double residual = Px[j] + problem.c[j] + Aty[j] + Gtz[j] - lower + upper;
    const double size = std::abs(problem.c[j]) + terms[j] + std::abs(lower) + std::abs(upper);
    const double floor = objective / std::max(std::abs(result.x[j]), reference.unit[j]);
    const double measured = measure_size(size, problem.c[j] == 0.0, floor, tol);
    raise(worst, relative(std::abs(residual), measured));
  }
  return worst;
}

struct Objectives {
  double primal = 0.0;
  double dual = 0.0;
  /// The sum of the sizes of the primal and the dual objective's terms at the answer: Σ_jk
  /// |x_j·P_jk·x_k| entry by entry, Σ_j |c_j·x_j|, Σ_i |b_i·y_i|, Σ_i |h_i·z_i| and Σ_j
  /// |bound_j·multiplier_j|. A far cost whose variable is 0, or a far h_i whose multiplier is 0,
  /// adds nothing.
  double terms = 0.0;
  /// Those of the primal objective alone, Σ_jk |x_j·P_jk·x_k| and Σ_j |c_j·x_j|.
  double primal_terms = 0.0;
};

Objectives objectives(const ConvexResult& result, const ConvexProblem& problem) {
  std::vector<double> Px(problem.n);
  sym_triplet_matvec(problem.P, result.x, Px);
  const double curvature = dot(result.x, Px);
  double terms = 0.0;
  for (const auto& [row, col, value] : problem.P) {
    const double term = std::abs(result.x[row] * value * result.x[col]);
    terms += row == col ? term : 2.0 * term;
  }
  for (std::size_t j = 0; j < problem.n; ++j) terms += std::abs(problem.c[j] * result.x[j]);
  const double primal_terms = terms;
  for (std::size_t i = 0; i < problem.m_eq(); ++i) terms += std::abs(problem.b[i] * result.y[i]);
  for (std::size_t i = 0; i < problem.m_ineq(); ++i) {
    if (result.z[i] != 0.0) terms += std::abs(problem.h[i] * result.z[i]);
  }
  const double primal = 0.5 * curvature + dot(problem.c, result.x);
  double dual = -0.5 * curvature - dot(problem.b, result.y) - weighted_rhs(problem.h, result.z);
  for (std::size_t j = 0; j < problem.n; ++j) {
    if (problem.has_lower(j) && result.z_lb[j] != 0.0) {
      dual += problem.lower(j) * result.z_lb[j];
      terms += std::abs(problem.lower(j) * result.z_lb[j]);
    }
    if (problem.has_upper(j) && result.z_ub[j] != 0.0) {
      dual -= problem.upper(j) * result.z_ub[j];
      terms += std::abs(problem.upper(j) * result.z_ub[j]);
    }
  }
  return {.primal = primal, .dual = dual, .terms = terms, .primal_terms = primal_terms};
}

/// Σ|z_i·(h_i − g_i·x)| + Σ|z_lb,j·(x_j − lb_j)| + Σ|z_ub,j·(ub_j − x_j)|: the gap without
/// cancellation. In the gap the dual residual's term xᵀ(Px + c + Aᵀy + Gᵀz − z_lb + z_ub) can
/// cancel it, and where the multipliers have drifted along an unbounded optimal set of the dual,
/// the terms of the dual objective swamp it. A multiplier of 0 takes no part, also beside a slack
/// of +∞.
double complementarity(const ConvexResult& result, const ConvexProblem& problem) {
  std::vector<double> Gx(problem.m_ineq());
  triplet_matvec(problem.G, result.x, Gx);
  double sum = 0.0;
  const auto add = [&sum](double multiplier, double slack) {
    if (multiplier != 0.0) sum += std::abs(multiplier * slack);
  };
  for (std::size_t i = 0; i < Gx.size(); ++i) add(result.z[i], problem.h[i] - Gx[i]);
  for (std::size_t j = 0; j < problem.n; ++j) {
    if (problem.has_lower(j)) add(result.z_lb[j], result.x[j] - problem.lower(j));
    if (problem.has_upper(j)) add(result.z_ub[j], problem.upper(j) - result.x[j]);
  }
  return sum;
}

/// y and z with r = Aᵀy + Gᵀz − z_lb + z_ub and β = bᵀy + hᵀz − lbᵀz_lb + ubᵀz_ub < 0 show that
/// rᵀx ≤ β for every feasible x, so that Σ_j |x_j|/unit_j ≥ −β/max_j |r_j|·unit_j: neither
/// quantity changes with the units of a row, and the radius is measured in units of x that the
/// data set. The loops ask for ‖r‖∞ ≤ 1e-10·d and β < −`infeas_tol`·d with d the size of y and z,
/// that is a radius of `infeas_tol`/1e-10, and so does this test.
bool certifies_primal_infeasible(const ConvexResult& result, const ConvexProblem& problem,
                                 const DataUnits& reference, double infeas_tol) {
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
  double size = 0.0;
  for (std::size_t j = 0; j < problem.n; ++j) {
    const double lower = problem.has_lower(j) ? result.z_lb[j] : 0.0;
    const double upper = problem.has_upper(j) ? result.z_ub[j] : 0.0;
    residual[j] += upper - lower;
    if (lower != 0.0) rhs -= problem.lower(j) * lower;
    if (upper != 0.0) rhs += problem.upper(j) * upper;
    raise(size, std::abs(residual[j]) * reference.unit[j]);
  }
  return rhs < 0.0 && -rhs * kEquationTolerance > infeas_tol * size;
}

/// The ray d that x reports: x with each component below 1e-10 of the largest, in the units of the
/// variables that the data set, put at 0, and each that would leave a bound along the ray at 0 (at
/// both where the variable has both). The rounding of a solve leaves such crumbs beside a ray,
/// and a row of one of them, or a far cost on one, would be measured by the crumb alone.
std::vector<double> reported_ray(const ConvexProblem& problem, ConstSlice x,
                                 const DataUnits& reference) {
  double size = 0.0;
  for (std::size_t j = 0; j < x.size(); ++j) raise(size, std::abs(x[j]) / reference.unit[j]);
  std::vector<double> d(x.begin(), x.end());
  for (std::size_t j = 0; j < problem.n; ++j) {
    const bool crumb = std::abs(d[j]) / reference.unit[j] < kEquationTolerance * size;
    if (crumb || (problem.has_lower(j) && d[j] < 0.0) || (problem.has_upper(j) && d[j] > 0.0)) {
      d[j] = 0.0;
    }
  }
  return d;
}

/// Whether M·d meets `holds` for each row against the ray's own terms there, Σ_j |m_ij·d_j|.
template <typename Holds>
bool rows_hold_along(std::span<const Triplet> M, std::size_t rows, ConstSlice d, Holds holds) {
  std::vector<double> product(rows);
  std::vector<double> terms(rows);
  for (const auto& [row, col, value] : M) {
    product[row] += value * d[col];
    terms[row] += std::abs(value * d[col]);
  }
  for (std::size_t i = 0; i < rows; ++i) {
    if (!holds(product[i], terms[i], i)) return false;
  }
  return true;
}

/// The ray d that x reports (`reported_ray`) is measured
/// by its own terms only, which no unit of a variable, row or cost changes: cᵀd < −`infeas_tol`
/// times Σ_j |c_j·d_j|, each row of A and of P within 1e-10 of its terms along d, Σ_j |a_ij·d_j|
/// and Σ_k |p_jk·d_k|, and each row of G with a finite h at most 1e-10 of them above 0. A far cost
/// on a variable that the ray leaves at 0 adds nothing. Such a ray is exact for data that differ
/// from the caller's by those shares of each entry.
bool certifies_dual_infeasible(const ConvexResult& result, const ConvexProblem& problem,
                               const DataUnits& reference, double infeas_tol) {
  if (result.x.size() != problem.n) return false;
  const std::vector<double> d = reported_ray(problem, result.x, reference);
  double descent = 0.0;
  double cost_terms = 0.0;
  for (std::size_t j = 0; j < problem.n; ++j) {
    descent += problem.c[j] * d[j];
    cost_terms += std::abs(problem.c[j] * d[j]);
  }
  if (!(descent < -infeas_tol * cost_terms) || !std::isfinite(cost_terms)) return false;
  const auto vanishes = [](double product, double terms, std::size_t) {
    return std::abs(product) <= kEquationTolerance * terms;
  };
  std::vector<Triplet> both_triangles(problem.P.begin(), problem.P.end());
  for (const auto& [row, col, value] : problem.P) {
    if (row != col) both_triangles.push_back({col, row, value});
  }
  if (!rows_hold_along(both_triangles, problem.n, d, vanishes)) return false;
  if (!rows_hold_along(problem.A, problem.m_eq(), d, vanishes)) return false;
  return rows_hold_along(
      problem.G, problem.m_ineq(), d, [&problem](double product, double terms, std::size_t i) {
        return problem.h[i] == base::kInfinity || product <= kEquationTolerance * terms;
      });
}

}  // namespace

double RelativeErrors::worst() const {
  return max_carrying_nan(worst_of(primal, dual, gap), complementarity);
}

RelativeErrors relative_errors(const ConvexResult& result, const ConvexProblem& problem,
                               double tol) {
  return relative_errors(result, problem, data_units(problem), tol);
}

RelativeErrors relative_errors(const ConvexResult& result, const ConvexProblem& problem,
                               const DataUnits& reference, double tol) {
  const Objectives objective = objectives(result, problem);
  const double products = complementarity(result, problem);
  // The gap and the complementarity against the terms they are made of, with no floor: where those
  // terms vanish, so must the gap.
  const double gap = std::abs(objective.primal - objective.dual);
  return {.primal = primal_error(result, problem, reference, tol),
          .dual = dual_error(result, problem, reference, objective.terms, tol),
          .gap = relative(gap, objective.terms),
          .complementarity = relative(products, objective.primal_terms)};
}

bool certifies(ConvexStatus claim, const ConvexResult& result, const ConvexProblem& problem,
               double infeas_tol) {
  return certifies(claim, result, problem, data_units(problem), infeas_tol);
}

bool certifies(ConvexStatus claim, const ConvexResult& result, const ConvexProblem& problem,
               const DataUnits& units, double infeas_tol) {
  if (claim == ConvexStatus::PrimalInfeasible) {
    return certifies_primal_infeasible(result, problem, units, infeas_tol);
  }
  if (claim == ConvexStatus::DualInfeasible) {
    return certifies_dual_infeasible(result, problem, units, infeas_tol);
  }
  return false;
}

ConvexResult within_bounds(const ConvexProblem& problem, ConvexResult answer) {
  if (answer.x.size() != problem.n) return answer;
  bool moved = false;
  for (std::size_t j = 0; j < problem.n; ++j) {
    double& x = answer.x[j];
    if (problem.has_lower(j) && x < problem.lower(j)) {
      x = problem.lower(j);
      moved = true;
    }
    if (problem.has_upper(j) && x > problem.upper(j)) {
      x = problem.upper(j);
      moved = true;
    }
  }
  if (moved) answer.obj = problem.objective(answer.x);
  if (!answer.iterates.empty()) answer.iterates.back().objective = answer.obj;
  return answer;
}

ConvexResult clean_answer(const ConvexProblem& problem, ConvexResult answer) {
  if (answer.status == ConvexStatus::DualInfeasible && answer.x.size() == problem.n) {
    answer.x = reported_ray(problem, answer.x, data_units(problem));
    return answer;
  }
  if (answer.status != ConvexStatus::Optimal && answer.status != ConvexStatus::OptimalInaccurate) {
    return answer;
  }
  return within_bounds(problem, std::move(answer));
}

ConvexResult normalized_certificate(ConvexStatus claim, ConvexResult answer) {
  const auto bring_to_unit = [](std::initializer_list<std::vector<double>*> blocks) {
    double largest = 0.0;
    for (const std::vector<double>* block : blocks) raise(largest, base::norm_inf(*block));
    if (!(largest > 0.0) || !std::isfinite(largest)) return;
    const int shift = -std::ilogb(largest);
    for (std::vector<double>* block : blocks) {
      for (double& v : *block) v = std::ldexp(v, shift);
    }
  };
  if (claim == ConvexStatus::PrimalInfeasible) {
    bring_to_unit({&answer.y, &answer.z, &answer.z_lb, &answer.z_ub});
  } else if (claim == ConvexStatus::DualInfeasible) {
    bring_to_unit({&answer.x});
  }
  answer.status = claim;
  return answer;
}

CallerJudge::CallerJudge(const ConvexProblem& caller, const ConvexSettings& settings)
    : caller_(&caller),
      units_(std::make_shared<UnitsOnce>()),
      tol_(settings.tol),
      infeas_tol_(settings.infeas_tol) {}

CallerJudge::CallerJudge(const ConvexProblem& caller, const ConvexSettings& settings,
                         DataUnits units)
    : CallerJudge(caller, settings) {
  std::call_once(units_->once, [&] { units_->units = std::move(units); });
}

CallerJudge::CallerJudge(const CallerJudge& outer, Map to_outer)
    : caller_(outer.caller_),
      units_(outer.units_),
      outer_(&outer),
      to_outer_(std::move(to_outer)),
      tol_(outer.tol_),
      infeas_tol_(outer.infeas_tol_) {}

const DataUnits& CallerJudge::units() const {
  std::call_once(units_->once, [this] { units_->units = data_units(*caller_); });
  return units_->units;
}

ConvexResult CallerJudge::to_caller(ConvexResult answer) const {
  if (to_outer_) answer = to_outer_(std::move(answer));
  if (outer_ != nullptr) return outer_->to_caller(std::move(answer));
  return answer;
}

double CallerJudge::error(ConvexResult answer) const {
  return relative_errors(within_bounds(*caller_, to_caller(std::move(answer))), *caller_, units(),
                         tol_)
      .worst();
}

bool CallerJudge::is_optimal(ConvexResult answer) const { return error(std::move(answer)) < tol_; }

bool CallerJudge::certifies(ConvexStatus claim, ConvexResult answer) const {
  return convex::certifies(claim, to_caller(normalized_certificate(claim, std::move(answer))),
                           *caller_, units(), infeas_tol_);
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
