/*
 * Measures how well a result solves a QP in the problem's own data, and spells statuses as text.
 * qp_residuals takes the stationarity error first, then passes one QpResiduals through the row and
 * bound checks, which only ever raise its maxima. kkt_error folds the three measures into one
 * number. Nothing is scaled by the size of the data, so the measures are absolute.
 */
#include "tarsel/convex/result.h"

#include <array>
#include <cmath>

#include "base/extrema.h"
#include "tarsel/convex/residuals.h"

namespace tarsel::convex {
namespace {

struct StatusNames {
  std::string_view enumerator;
  std::string_view in_results;
};

// Indexed by the enumerator's value: the entries must follow the order of ConvexStatus, and a new
// status needs its entry here.
constexpr std::array<StatusNames, 6> kStatusNames = {{
    {"Optimal", "optimal"},
    {"OptimalInaccurate", "optimal_inaccurate"},
    {"PrimalInfeasible", "primal_infeasible"},
    {"DualInfeasible", "dual_infeasible"},
    {"IterationLimit", "iteration_limit"},
    {"NumericalFailure", "numerical_failure"},
}};

/// A bound this far out says nothing about complementarity.
constexpr double kRemoteBound = 1e19;

// A plain std::max(worst, value) would drop a NaN value; here it sticks, so later finite terms
// cannot hide it.
void raise(double& worst, double value) { worst = base::max_carrying_nan(worst, value); }

double stationarity_error(const ConvexResult& result, const ConvexProblem& problem) {
  std::vector<double> gradient(problem.n);
  sym_triplet_matvec(problem.P, result.x, gradient);
  for (std::size_t j = 0; j < problem.n; ++j) {
    gradient[j] += problem.c[j] - result.z_lb[j] + result.z_ub[j];
  }
  // Both products must add to gradient, which already holds Px + c − z_lb + z_ub.
  transposed_triplet_matvec(problem.A, result.y, gradient);
  transposed_triplet_matvec(problem.G, result.z, gradient);
  return base::norm_inf(gradient);
}

void measure_rows(const ConvexResult& result, const ConvexProblem& problem, QpResiduals& worst) {
  std::vector<double> Ax(problem.m_eq());
  triplet_matvec(problem.A, result.x, Ax);
  for (std::size_t i = 0; i < Ax.size(); ++i) {
    raise(worst.primal_infeasibility, std::abs(Ax[i] - problem.b[i]));
  }
  std::vector<double> Gx(problem.m_ineq());
  triplet_matvec(problem.G, result.x, Gx);
  for (std::size_t i = 0; i < Gx.size(); ++i) {
    const double slack = problem.h[i] - Gx[i];
    // Only a violated row counts, as worst starts at 0: h = 3 and Gx = 5 give slack −2 and raise
    // it to 2, while slack 2 offers −2 and changes nothing.
    raise(worst.primal_infeasibility, -slack);
    raise(worst.complementarity, std::abs(result.z[i] * slack));
  }
}

void measure_bounds(const ConvexResult& result, const ConvexProblem& problem, QpResiduals& worst) {
  for (std::size_t j = 0; j < problem.n; ++j) {
    const double lower = problem.lower(j);
    const double upper = problem.upper(j);
    const double x = result.x[j];
    if (!std::isnan(lower)) raise(worst.primal_infeasibility, lower - x);
    if (!std::isnan(upper)) raise(worst.primal_infeasibility, x - upper);
    // An infinite bound with a zero multiplier would give 0·∞ = NaN, which raise would keep. A NaN
    // bound fails this comparison too, so it is skipped here as it is above.
    if (lower > -kRemoteBound) raise(worst.complementarity, std::abs(result.z_lb[j] * (x - lower)));
    if (upper < kRemoteBound) raise(worst.complementarity, std::abs(result.z_ub[j] * (upper - x)));
  }
}

}  // namespace

std::string_view name(ConvexStatus status) {
  return kStatusNames[static_cast<std::size_t>(status)].enumerator;
}

std::string_view result_name(ConvexStatus status) {
  return kStatusNames[static_cast<std::size_t>(status)].in_results;
}

ConvexResult zero_failure_result(const ConvexProblem& problem) {
  // The vectors get their full lengths even though nothing was solved, so callers can index them
  // whatever the status.
  return {.x = std::vector<double>(problem.n),
          .y = std::vector<double>(problem.m_eq()),
          .z = std::vector<double>(problem.m_ineq()),
          .z_lb = std::vector<double>(problem.n),
          .z_ub = std::vector<double>(problem.n),
          .status = ConvexStatus::NumericalFailure};
}

double QpResiduals::kkt_error() const {
  return worst_of(primal_infeasibility, dual_infeasibility, complementarity);
}

QpResiduals qp_residuals(const ConvexResult& result, const ConvexProblem& problem) {
  QpResiduals worst{.dual_infeasibility = stationarity_error(result, problem)};
  measure_rows(result, problem, worst);
  measure_bounds(result, problem, worst);
  return worst;
}

}  // namespace tarsel::convex
