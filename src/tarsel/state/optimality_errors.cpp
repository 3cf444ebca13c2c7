// The measures by which an iterate is judged. Their maxima carry NaN, so that a failed evaluation
// can never pass for convergence.

#include <algorithm>
#include <cmath>
#include <span>

#include "base/extrema.h"
#include "tarsel/linalg/dense_vector.h"
#include "tarsel/nlp/voziz_nlp.h"
#include "tarsel/state/calculated_quantities.h"

namespace tarsel {
namespace {

using base::max_carrying_nan;

/// The divisors of the dual infeasibility and of the complementarity.
struct ErrorScaling {
  // Divides the dual infeasibility; it comes from the multipliers of the constraints and of the
  // bounds together.
  double s_d;
  // Divides the complementarity; it comes from the bound multipliers alone.
  double s_c;
};

// The average over count entries. Without entries it is 0 rather than 0/0, whose NaN would spread
// through the sum in primal_dual_system_error.
double mean(double total, Index count) { return count > 0 ? total / count : 0.0; }

/// Both factors are 1 until the average size of the multipliers exceeds `s_max`.
ErrorScaling nlp_error_scaling_factors(const IteratesVector& at, double s_max) {
  const auto factor = [s_max](double total, Index count) {
    // With s_max = 100, an average of 40 gives the factor 1 and an average of 250 gives 2.5. A NaN
    // average is ignored here and also gives 1; the errors that are divided carry their own NaN.
    return base::max_ignoring_nan(s_max, mean(total, count)) / s_max;
  };
  double of_bounds = 0.0;
  for (const BoundKind kind : kBoundKinds) of_bounds += at.multiplier(kind)->asum();
  const double of_all = at.y_c->asum() + at.y_d->asum() + of_bounds;
  return {.s_d = factor(of_all, at.constraint_count() + at.bound_count()),
          .s_c = factor(of_bounds, at.bound_count())};
}

/// max |residualᵢ / factorᵢ|, where a zero factor counts as 1.
double unscaled_norm(const Vector& residual, std::span<const double> factors) {
  const auto* dense = residual.as<DenseVector>();
  // Without factors, or if the residual is not one dense vector, there is nothing to divide entry
  // by entry, and the plain maximum norm is the answer.
  if (factors.empty() || dense == nullptr) return residual.amax();
  const std::span<const double> values = dense->values();
  double norm = 0.0;
  for (std::size_t i = 0; i < std::min(values.size(), factors.size()); ++i) {
    // An entry 6 with factor −2 counts as 3, since the absolute value is taken after the division.
    const double unscaled = factors[i] == 0.0 ? values[i] : values[i] / factors[i];
    norm = max_carrying_nan(norm, std::abs(unscaled));
  }
  return norm;
}

}  // namespace

// The 1-norm of both residuals, c and d − s, whereas the primal infeasibility below takes their
// largest entry. A NaN in either sum passes through the addition.
double VozizCalculatedQuantities::constraint_violation(Point point) const {
  const double of_equalities = c(point).asum();
  return of_equalities + d_minus_s(point).asum();
}

double VozizCalculatedQuantities::curr_primal_infeasibility() const {
  const double of_equalities = curr_c().amax();
  return max_carrying_nan(of_equalities, curr_d_minus_s().amax());
}

double VozizCalculatedQuantities::curr_dual_infeasibility() const {
  return max_carrying_nan(curr_grad_lag_x().amax(), curr_grad_lag_s().amax());
}

double VozizCalculatedQuantities::curr_complementarity() const {
  double norm = 0.0;
  for (const BoundKind kind : kBoundKinds) norm = max_carrying_nan(norm, curr_compl(kind).amax());
  return norm;
}

double VozizCalculatedQuantities::curr_nlp_error() const {
  return scaled_error(curr_complementarity());
}

// Differs from curr_nlp_error only in the complementarity, which is taken relaxed; the dual and
// primal parts and the scaling are the same.
double VozizCalculatedQuantities::curr_barrier_error() const {
  double norm = 0.0;
  for (const BoundKind kind : kBoundKinds) {
    norm = max_carrying_nan(norm, curr_relaxed_compl(kind).amax());
  }
  return scaled_error(norm);
}

// The largest of three errors at the current iterate, which must exist. Large multipliers soften
// the dual and complementarity parts, while the primal part is not divided: with s_d = 2 and s_c =
// 4, a dual error of 6, a primal error of 1 and a complementarity of 8 give max(3, 1, 2) = 3.
double VozizCalculatedQuantities::scaled_error(double complementarity_error) const {
  const ErrorScaling scaling = nlp_error_scaling_factors(require_curr(), settings_.s_max);
  const double dual = curr_dual_infeasibility() / scaling.s_d;
  const double primal = curr_primal_infeasibility();
  return max_carrying_nan(max_carrying_nan(dual, primal), complementarity_error / scaling.s_c);
}

double VozizCalculatedQuantities::without_objective_scaling(double norm) const {
  // The factor is negative when the objective is maximized, but a norm stays a norm.
  const double factor = std::abs(nlp_.obj_scaling());
  // A norm of 2 under the factor −0.5 becomes 4. A zero factor leaves the norm as it is, to avoid
  // a division by zero.
  return factor == 0.0 ? norm : norm / factor;
}

double VozizCalculatedQuantities::unscaled_curr_primal_infeasibility() const {
  const double of_equalities = unscaled_norm(curr_c(), nlp_.c_scaling());
  return max_carrying_nan(of_equalities, unscaled_norm(curr_d_minus_s(), nlp_.d_scaling()));
}

double VozizCalculatedQuantities::unscaled_curr_dual_infeasibility() const {
  return without_objective_scaling(curr_dual_infeasibility());
}

double VozizCalculatedQuantities::unscaled_curr_complementarity() const {
  return without_objective_scaling(curr_complementarity());
}

// Undoes the scaling of the problem and leaves out s_d and s_c, so large multipliers do not soften
// this error.
double VozizCalculatedQuantities::unscaled_curr_nlp_error() const {
  const double dual = unscaled_curr_dual_infeasibility();
  const double primal = unscaled_curr_primal_infeasibility();
  return max_carrying_nan(max_carrying_nan(dual, primal), unscaled_curr_complementarity());
}

double VozizCalculatedQuantities::curr_infeas_stationarity() const {
  const OwnedVector gradient = curr_jac_c_t_times_vec(curr_c());
  // The sum J_cᵀ·c + J_dᵀ·(d − s) is the gradient in x of half the squared constraint violation.
  // Near zero while the violation is not, it marks a point where small moves of x do not help.
  gradient->axpy(1.0, *curr_jac_d_t_times_vec(curr_d_minus_s()));
  // The divisor is at least 1, so a small violation cannot inflate the result; a violation of 10
  // divides the gradient by 10.
  return gradient->amax() / max_carrying_nan(curr_primal_infeasibility(), 1.0);
}

double VozizCalculatedQuantities::primal_dual_system_error(Point point, double mu) const {
  const IteratesVector& at = iterate(point);
  const double dual = grad_lag_x(point).asum() + grad_lag_s(point).asum();
  const double primal = constraint_violation(point);
  double centrality = 0.0;
  for (const BoundKind kind : kBoundKinds) {
    Vector& relaxed = work_vector(kind);
    // The products are copied to the work vector of this kind before μ is subtracted, because the
    // shift must not reach the values that complementarity answers with. Whatever that work vector
    // held before is lost.
    relaxed.copy(complementarity(point, kind));
    relaxed.add_scalar(-mu);
    centrality += relaxed.asum();
  }
  // Each sum is divided by its own number of entries, so that the three parts are comparable
  // whatever the problem's size; a part without entries adds 0.
  return mean(dual, at.primal_count()) + mean(primal, at.constraint_count()) +
         mean(centrality, at.bound_count());
}

}  // namespace tarsel
