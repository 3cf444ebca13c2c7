/*
 * Measures how far an iterate is from optimality: the largest entry of ∇f + Jᵀλ_g − λ_x gives the
 * dual infeasibility, then each row and variable is folded into running maxima of violation and
 * complementarity.
 */
#include "tarsel/sqp/kkt_residuals.h"

#include <cmath>
#include <vector>

#include "base/extrema.h"
#include "tarsel/linalg/blas1.h"

namespace tarsel::sqp {
namespace {

/// Takes in one variable or row, whose multiplier is positive at the lower bound.
void include(KktResiduals& residuals, qp::Range range, double value, double multiplier) {
  // An absent bound is infinitely far away, so a multiplier that names it counts in full.
  const double distance = std::abs(value - (multiplier > 0.0 ? range.lower : range.upper));
  residuals.constr_viol = base::max_carrying_nan(residuals.constr_viol, range.violation(value));
  residuals.complementarity = base::max_carrying_nan(
      residuals.complementarity, base::min_carrying_nan(std::abs(multiplier), distance));
}

}  // namespace

KktResiduals kkt_residuals(const SqpNlpView& nlp, const Point& point,
                           const Derivatives& derivatives, std::span<const double> lambda_g,
                           std::span<const double> lambda_x) {
  std::vector<double> stationarity = derivatives.lagrangian_gradient(lambda_g);
  blas1::axpy(-1.0, lambda_x, stationarity);
  KktResiduals residuals{base::norm_inf(stationarity), 0.0, 0.0};
  for (Index i = 0; i < nlp.m(); ++i) {
    // A row multiplier is positive at the upper bound, the opposite of what `include` expects,
    // hence the minus.
    include(residuals, nlp.constraint_bounds()[i], point.c[i], -lambda_g[i]);
  }
  for (Index j = 0; j < nlp.n(); ++j) {
    include(residuals, nlp.variable_bounds()[j], point.x[j], lambda_x[j]);
  }
  return residuals;
}

}  // namespace tarsel::sqp
