#include "tarsel/convex/qp_sensitivity.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/check.h"
#include "base/extrema.h"
#include "base/format.h"
#include "tarsel/convex/qp_drivers.h"
#include "tarsel/convex/row_scaling.h"

namespace tarsel::convex {
namespace {

constexpr double kRegularization = 1e-10;
constexpr int kRefinementPasses = 10;

double largest_curvature(const ConvexProblem& problem) {
  double largest = 0.0;
  for (const Triplet& entry : problem.P) {
    largest = base::max_carrying_nan(largest, std::abs(entry.value));
  }
  return largest;
}

/// The units in which a multiplier and a slack are compared. A row g·x ≤ h with multiplier z and
/// slack s is measured along its unit normal: z·‖g‖ is a force, compared with the size of the
/// objective's gradient, and s/‖g‖ a distance, compared with the size of x. Neither ratio changes
/// when the objective or the row is rescaled.
struct ActivityScales {
  double gradient;
  double length;
};

/// The solver measures residuals in absolute terms below 1, so lengths are at least 1.
ActivityScales activity_scales(const ConvexProblem& problem, ConstSlice x) {
  const double length = base::max_carrying_nan(base::norm_inf(x), 1.0);
  const double gradient =
      base::max_carrying_nan(base::norm_inf(problem.c), largest_curvature(problem) * length);
  return {.gradient = gradient > 0.0 ? gradient : 1.0, .length = length};
}

/// At an interior-point solution the products of multipliers and slacks are all small, so in units
/// free of scale an active constraint has a large multiplier and a small slack, and an inactive one
/// the reverse. The constraint counts as active when its relative multiplier exceeds both
/// `active_tol` and its relative slack. NaN is never active.
class ActivityTest {
 public:
  ActivityTest(ActivityScales scales, double active_tol) : scales_(scales), tol_(active_tol) {}

  [[nodiscard]] bool operator()(double multiplier, double slack, double row_norm) const {
    const double relative_multiplier = multiplier * row_norm / scales_.gradient;
    const double relative_slack = slack / (row_norm * scales_.length);
    return relative_multiplier > tol_ && relative_multiplier > relative_slack;
  }

 private:
  ActivityScales scales_;
  double tol_;
};

/// The active rows of a solution: as equalities, whose right-hand sides steps do not depend on,
/// so those of the added rows are left at 0; and as the inequalities of the program that the step
/// solves where the active rows do not determine it, `local`: minimise ½dᵀPd + (Px + c)ᵀd with
/// A·d = Δb, g·d ≤ 0 for each active row of G, −d_j ≤ 0 for an active lower bound and d_j ≤ 0 for
/// an active upper one. Its b is set for each step.
struct ActiveRows {
  ConvexProblem as_equalities;
  ConvexProblem local;
};

ActiveRows active_rows(const ConvexProblem& problem, const ConvexResult& solution,
                       double active_tol) {
  ActiveRows rows{
      .as_equalities =
          {.P = problem.P, .c = problem.c, .A = problem.A, .b = problem.b, .n = problem.n},
      .local = {.P = problem.P, .c = problem.c, .A = problem.A, .b = problem.b, .n = problem.n}};
  sym_triplet_matvec(problem.P, solution.x, rows.local.c);
  const ActivityTest is_active(activity_scales(problem, solution.x), active_tol);
  std::vector<double> Gx(problem.m_ineq());
  triplet_matvec(problem.G, solution.x, Gx);
  const auto G_rows = triplets_by_row(problem.G, problem.m_ineq());
  for (std::size_t i = 0; i < problem.m_ineq(); ++i) {
    if (is_active(solution.z[i], problem.h[i] - Gx[i], row_norm(G_rows[i]))) {
      append_row(G_rows[i], 0.0, rows.as_equalities.A, rows.as_equalities.b);
      append_row(G_rows[i], 0.0, rows.local.G, rows.local.h);
    }
  }
  for (std::size_t j = 0; j < problem.n; ++j) {
    const double x = solution.x[j];
    const bool lower = is_active(solution.z_lb[j], x - problem.lower(j), 1.0);
    const bool upper = is_active(solution.z_ub[j], problem.upper(j) - x, 1.0);
    if (lower || upper) append_unit_row(j, 1.0, 0.0, rows.as_equalities.A, rows.as_equalities.b);
    if (lower) append_unit_row(j, -1.0, 0.0, rows.local.G, rows.local.h);
    if (upper) append_unit_row(j, 1.0, 0.0, rows.local.G, rows.local.h);
  }
  return rows;
}

/// Whether the step d meets every equality of `system` to a relative 1e-6, its right-hand side
/// being `rhs`: the active rows are then consistent with the change of b.
bool meets(const ConvexProblem& system, ConstSlice rhs, ConstSlice d) {
  constexpr double kConsistent = 1e-6;
  std::vector<double> Ad(system.m_eq());
  triplet_matvec(system.A, d, Ad);
  std::vector<double> size(system.m_eq());
  for (const Triplet& entry : system.A) {
    size[entry.row] = base::max_carrying_nan(size[entry.row], std::abs(entry.value));
  }
  const double length = base::norm_inf(d);
  for (std::size_t i = 0; i < Ad.size(); ++i) {
    const double scale = std::max(std::abs(rhs[i]), size[i] * length);
    if (!(std::abs(Ad[i] - rhs[i]) <= kConsistent * scale)) return false;
  }
  return true;
}

void scale_objective(double factor, ConvexProblem& problem) {
  for (Triplet& entry : problem.P) entry.value *= factor;
  scale(factor, problem.c);
}

/// Scales each row of the system (M, rhs) to a norm in [1, 2) and returns the factors.
std::vector<double> normalize_rows(std::vector<Triplet>& M, std::vector<double>& rhs) {
  std::vector<double> factors = unit_row_factors(M, rhs.size());
  for (Triplet& entry : M) entry.value *= factors[entry.row];
  for (std::size_t i = 0; i < rhs.size(); ++i) rhs[i] *= factors[i];
  return factors;
}

}  // namespace

SensitivitySolve solve_for_sensitivity(const ConvexProblem& problem,
                                       const ConvexSettings& settings) {
  return {.solution = solve_qp_with_crossover(problem, settings)};
}

QpSensitivity::QpSensitivity(ConvexProblem active_problem, ConvexProblem local_problem,
                             KktSetup kkt, std::vector<double> equality_scales, std::size_t m_eq)
    : active_problem_(std::move(active_problem)),
      local_problem_(std::move(local_problem)),
      kkt_(std::move(kkt)),
      equality_scales_(std::move(equality_scales)),
      m_eq_(m_eq) {}

std::optional<QpSensitivity> QpSensitivity::create(const ConvexProblem& problem,
                                                   const ConvexResult& solution,
                                                   double active_tol) {
  ActiveRows rows = active_rows(problem, solution, active_tol);
  ConvexProblem& active = rows.as_equalities;
  ConvexProblem normalized = active;
  scale_objective(objective_unit_scale(active), normalized);
  // The fixed regularization of the KKT matrix then weighs alike on every row, whatever its units.
  std::vector<double> equality_scales = normalize_rows(normalized.A, normalized.b);
  std::optional<KktSetup> kkt =
      setup_kkt(qp_model(normalized), kRegularization, BackendPolicy::Default);
  if (!kkt) return std::nullopt;
  return QpSensitivity(std::move(active), std::move(rows.local), std::move(*kkt),
                       std::move(equality_scales), problem.m_eq());
}

std::optional<std::vector<double>> QpSensitivity::parametric_step(std::span<const std::size_t> pins,
                                                                  ConstSlice deltas) {
  base::check(pins.size() == deltas.size(),
              "pin_constraint_indices and deltas must have equal length");
  std::vector<double> step(kkt_dim());
  std::vector<double> change(active_problem_.m_eq());
  for (std::size_t k = 0; k < pins.size(); ++k) {
    if (pins[k] >= m_eq_) {
      base::fail(base::format("pin constraint index {} out of range (m_eq = {})", pins[k], m_eq_));
    }
    step[active_problem_.n + pins[k]] += deltas[k] * equality_scales_[pins[k]];
    change[pins[k]] += deltas[k];
  }
  if (!solve_unregularized(step) || !base::all_finite(step)) return std::nullopt;
  step.resize(active_problem_.n);
  if (meets(active_problem_, change, step)) return step;
  return step_leaving_rows(std::span(change).first(m_eq_));
}

std::optional<std::vector<double>> QpSensitivity::step_leaving_rows(ConstSlice change) {
  local_problem_.b.assign(change.begin(), change.end());
  ConvexResult local = solve_qp_with_crossover(local_problem_, ConvexSettings{});
  if (local.status != ConvexStatus::Optimal) return std::nullopt;
  return std::move(local.x);
}

bool QpSensitivity::solve_unregularized(Slice v) {
  const std::vector<double> rhs(v.begin(), v.end());
  if (!kkt_.solve(v)) return false;
  const KktSystem& system = kkt_.system();
  std::vector<double> best(v.begin(), v.end());
  std::vector<double> residual(v.size());
  double smallest = base::kInfinity;
  for (int pass = 0; pass <= kRefinementPasses; ++pass) {
    // rhs − K₀·v, where K₀·v is K·v without the regularization's share.
    system.matrix().multiply_symmetric(v, residual);
    system.subtract_regularization(v.first(active_problem_.n), v.subspan(active_problem_.n), {},
                                   residual);
    for (std::size_t i = 0; i < v.size(); ++i) residual[i] = rhs[i] - residual[i];
    const double size = base::norm_inf(residual);
    if (!(size < smallest)) break;
    smallest = size;
    std::ranges::copy(v, best.begin());
    if (size == 0.0 || pass == kRefinementPasses || !kkt_.solve(residual)) break;
    axpy(1.0, residual, v);
  }
  std::ranges::copy(best, v.begin());
  return true;
}

std::optional<RowMatrix> QpSensitivity::null_space(double rank_tol) const {
  const std::size_t n = active_problem_.n;
  RowMatrix gram(n, n);
  // Rows of unit norm, so that the rank does not depend on the units of each row.
  for (const std::vector<Triplet>& row :
       triplets_by_row(active_problem_.A, active_problem_.m_eq())) {
    const double norm = row_norm(row);
    if (!(norm > 0.0)) continue;
    for (const Triplet& left : row) {
      for (const Triplet& right : row) {
        gram(left.col, right.col) += left.value / norm * (right.value / norm);
      }
    }
  }
  const std::optional<Spectrum> JtJ = spectrum(gram);
  if (!JtJ) return std::nullopt;
  const double threshold = n == 0 ? 0.0 : rank_tol * std::max(JtJ->values.back(), 0.0);
  const auto rank = std::ranges::count_if(JtJ->values, [&](double v) { return v > threshold; });
  RowMatrix basis(n - static_cast<std::size_t>(rank), n);
  std::copy_n(JtJ->vectors.values().begin(), basis.values().size(), basis.values().begin());
  return basis;
}

std::optional<ReducedHessian> QpSensitivity::reduced_hessian(double rank_tol) const {
  const std::optional<RowMatrix> basis = null_space(rank_tol);
  if (!basis) return std::nullopt;
  RowMatrix P(active_problem_.n, active_problem_.n);
  for (const auto& [row, col, value] : active_problem_.P) {
    P(row, col) += value;
    if (row != col) P(col, row) += value;
  }
  RowMatrix reduced = congruence(*basis, P);
  std::optional<Spectrum> curvature = spectrum(reduced);
  if (!curvature) return std::nullopt;
  return ReducedHessian{std::move(reduced), std::move(*curvature)};
}

}  // namespace tarsel::convex
