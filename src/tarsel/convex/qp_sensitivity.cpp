#include "tarsel/convex/qp_sensitivity.h"

#include <algorithm>
#include <utility>

#include "base/check.h"
#include "base/extrema.h"
#include "base/format.h"

namespace tarsel::convex {
namespace {

constexpr double kRegularization = 1e-10;

/// An interior-point solution leaves a multiplier of about μ/s on an inactive constraint whose
/// slack s is small, and that can exceed any fixed threshold. So a constraint counts as active only
/// when its multiplier exceeds its slack as well.
bool is_active(double multiplier, double slack, double active_tol) {
  return multiplier > active_tol && multiplier > slack;
}

/// Steps do not depend on the right-hand sides, so those of the added rows are left at 0.
ConvexProblem with_active_set_as_equalities(const ConvexProblem& problem,
                                            const ConvexResult& solution, double active_tol) {
  ConvexProblem active{
      .P = problem.P, .c = problem.c, .A = problem.A, .b = problem.b, .n = problem.n};
  std::vector<double> Gx(problem.m_ineq());
  triplet_matvec(problem.G, solution.x, Gx);
  const auto G_rows = triplets_by_row(problem.G, problem.m_ineq());
  for (std::size_t i = 0; i < problem.m_ineq(); ++i) {
    if (is_active(solution.z[i], problem.h[i] - Gx[i], active_tol)) {
      append_row(G_rows[i], 0.0, active.A, active.b);
    }
  }
  for (std::size_t j = 0; j < problem.n; ++j) {
    const double x = solution.x[j];
    if (is_active(solution.z_lb[j], x - problem.lower(j), active_tol) ||
        is_active(solution.z_ub[j], problem.upper(j) - x, active_tol)) {
      append_unit_row(j, 1.0, 0.0, active.A, active.b);
    }
  }
  return active;
}

}  // namespace

QpSensitivity::QpSensitivity(ConvexProblem active_problem, KktSetup kkt, std::size_t m_eq)
    : active_problem_(std::move(active_problem)), kkt_(std::move(kkt)), m_eq_(m_eq) {}

std::optional<QpSensitivity> QpSensitivity::create(const ConvexProblem& problem,
                                                   const ConvexResult& solution,
                                                   double active_tol) {
  ConvexProblem active = with_active_set_as_equalities(problem, solution, active_tol);
  std::optional<KktSetup> kkt =
      setup_kkt(qp_model(active), kRegularization, BackendPolicy::Default);
  if (!kkt) return std::nullopt;
  return QpSensitivity(std::move(active), std::move(*kkt), problem.m_eq());
}

std::optional<std::vector<double>> QpSensitivity::parametric_step(std::span<const std::size_t> pins,
                                                                  ConstSlice deltas) {
  base::check(pins.size() == deltas.size(),
              "pin_constraint_indices and deltas must have equal length");
  std::vector<double> step(kkt_dim());
  for (std::size_t k = 0; k < pins.size(); ++k) {
    if (pins[k] >= m_eq_) {
      base::fail(base::format("pin constraint index {} out of range (m_eq = {})", pins[k], m_eq_));
    }
    step[active_problem_.n + pins[k]] += deltas[k];
  }
  if (!kkt_.solve(step) || !base::all_finite(step)) return std::nullopt;
  step.resize(active_problem_.n);
  return step;
}

std::optional<RowMatrix> QpSensitivity::null_space(double rank_tol) const {
  const std::size_t n = active_problem_.n;
  RowMatrix gram(n, n);
  for (const std::vector<Triplet>& row :
       triplets_by_row(active_problem_.A, active_problem_.m_eq())) {
    for (const Triplet& left : row) {
      for (const Triplet& right : row) gram(left.col, right.col) += left.value * right.value;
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
