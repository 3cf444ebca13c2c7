/*
 * Scales a three-dimensional cone block by means of its barrier. A successful update has to come
 * first: it stores s̃ = −∇F(s), the Hessian at s and the rows that make up the block H, which
 * centering and correction then apply. The update prefers a primal-dual metric, built from the
 * conjugate point x̃ of z that a damped Newton search finds, and falls back to μ·∇²F(s) when
 * either is unavailable. Step lengths are tested here, not computed.
 */
#include "tarsel/convex/cones/barrier_scaling.h"

#include <algorithm>
#include <cmath>

#include "base/extrema.h"

namespace tarsel::convex {
namespace {

constexpr double kDegree = 3.0;
constexpr double kInteriorMargin = 1e-12;

// The damped Newton search for the conjugate point.
constexpr int kMaxNewtonSteps = 200;
constexpr double kNegligibleDecrement = 1e-24;
constexpr double kSufficientDecrease = 0.25;
constexpr double kShortestNewtonStep = 1e-15;

// Below these the primal-dual scaling would be made of rounding errors.
constexpr double kLeastRelativeOffCentre = 1e-13;
constexpr double kLeastSeparation = 1e-14;

// The central difference of the third derivative.
constexpr double kRelativeDifferenceStep = 1e-6;
constexpr double kNegligibleDirection = 1e-300;

Vector3 load(ConstSlice v) { return {v[0], v[1], v[2]}; }

/// The minimiser of F(x) + zᵀx.
std::optional<Vector3> conjugate_point(const Barrier& barrier, const Vector3& z) {
  const auto objective = [&](const Vector3& x) { return barrier.value(x) + dot(z, x); };
  const double alignment = dot(barrier.central_point(), z);
  if (!(alignment > 0.0)) return std::nullopt;
  // The minimiser satisfies zᵀx = 3 because F has degree 3, so the start is scaled to do the same.
  // With central point (0, 1, 1) and z = (0, 2, 4) the alignment is 6 and the start (0, 0.5, 0.5).
  Vector3 x = times(kDegree / alignment, barrier.central_point());
  double value = objective(x);
  if (!std::isfinite(value)) return std::nullopt;

  for (int step = 0; step < kMaxNewtonSteps; ++step) {
    const std::optional<Cholesky3> hessian = barrier.hessian(x);
    if (!hessian) return std::nullopt;
    const Vector3 gradient = plus(z, 1.0, barrier.gradient(x));
    const Vector3 direction = hessian->solve(times(-1.0, gradient));
    const double slope = dot(gradient, direction);
    // The slope is minus the squared Newton decrement, so the search ends once the decrement
    // itself is at most 1e-12.
    if (slope >= -kNegligibleDecrement) break;

    double length = 1.0;
    double trial_value = objective(plus(x, length, direction));
    // The barrier is infinite outside the interior, so the finiteness test also keeps x within the
    // cone.
    while (!(std::isfinite(trial_value) &&
             trial_value <= value + kSufficientDecrease * length * slope)) {
      length *= 0.5;
      // The fiftieth halving gives 2⁻⁵⁰ ≈ 8.9e-16 and ends the search without a result.
      if (length < kShortestNewtonStep) return std::nullopt;
      trial_value = objective(plus(x, length, direction));
    }
    const Vector3 trial = plus(x, length, direction);
    if (trial == x) break;
    x = trial;
    value = trial_value;
  }
  // Running out of steps is not treated as failure: the last x is returned just as after
  // convergence.
  return x;
}

/// B = Z·(ZᵀS)⁻¹·Zᵀ + t·ŵ·ŵᵀ for S = [s, x̃] and Z = [z, s̃], so that B·S = Z. The unit vector ŵ is
/// normal to S, and t·ŵ·ŵᵀ is the part of μ·∇²F(s) that S does not determine, its Schur complement.
///
/// With δs = s − μ·x̃ and δz = z − μ·s̃ the first term is z·zᵀ/sᵀz + δz·δzᵀ/δsᵀδz.
std::optional<Cholesky3> primal_dual_metric(const Vector3& s, const Vector3& z,
                                            const Vector3& x_shadow, const Vector3& s_dual,
                                            const Cholesky3& hessian) {
  const double gap = dot(s, z);
  const double mu = gap / kDegree;
  const Vector3 delta_z = plus(z, -mu, s_dual);
  const double off_centre = dot(plus(s, -mu, x_shadow), delta_z);
  // On the central path s = μ·x̃, so this product vanishes and its reciprocal in the metric would
  // blow up.
  if (!(off_centre > kLeastRelativeOffCentre * gap)) return std::nullopt;

  const Vector3 normal = cross(s, x_shadow);
  if (!(std::sqrt(dot(normal, normal)) > kLeastSeparation)) return std::nullopt;
  const double shadow_mu = dot(s_dual, x_shadow) / kDegree;
  // As ∇²F(s)·s = s̃ and s̃ᵀs = 3, shadow_mu·s is the projection of x̃ onto s in the Hessian's
  // norm. What remains is zero when the two are parallel and S has lost a dimension.
  const double separation = hessian.quadratic_form(plus(x_shadow, -shadow_mu, s));
  if (!(separation > kLeastSeparation)) return std::nullopt;

  // The normal needs no unit length: doubling it quadruples both its outer product and the inverse
  // form that divides it.
  return Cholesky3::of({{1.0 / gap, z},
                        {1.0 / off_centre, delta_z},
                        {mu / hessian.inverse_quadratic_form(normal), normal}});
}

}  // namespace

BarrierScaling::BarrierScaling(const ConeSpec& spec)
    : BlockScaling(KktShape::SumOfSquares, spec.dim), barrier_(make_barrier(spec)) {}

// A false return leaves the block as it was, but s_dual_ and hessian_ may already belong to the
// new s.
bool BarrierScaling::update(ConstSlice s, ConstSlice z) {
  const double mu = dot(s, z) / kDegree;
  if (!(mu > 0.0)) return false;
  s_dual_ = times(-1.0, barrier_->gradient(load(s)));
  hessian_ = barrier_->hessian(load(s));
  if (!hessian_) return false;

  std::optional<Cholesky3> metric;
  if (const auto x_shadow = conjugate_point(*barrier_, load(z))) {
    metric = primal_dual_metric(load(s), load(z), *x_shadow, s_dual_, *hessian_);
  }
  const auto terms = metric ? metric->inverse_terms() : hessian_->inverse_terms(mu);
  for (std::size_t k = 0; k < terms.size(); ++k) {
    std::ranges::copy(terms[k], block_.u.row(k).begin());
  }
  return true;
}

void BarrierScaling::centering_ds(double target, ConstSlice /*s*/, ConstSlice z, Slice w) const {
  // The product accumulates into w, so w is cleared first. The result is H·(z − target·s̃), which
  // vanishes at the centred point.
  std::ranges::fill(w, 0.0);
  block_.subtract_product(plus(times(target, s_dual_), -1.0, load(z)), w);
}

// w += H·η, where η = −½·∇³F(s)[Δs, ∇²F(s)⁻¹·Δz] comes from a central difference of Hessians.
void BarrierScaling::add_correction(ConstSlice s, ConstSlice /*z*/, ConstSlice ds, ConstSlice dz,
                                    Slice w) const {
  const double ds_norm = base::norm_inf(ds);
  if (ds_norm <= kNegligibleDirection) return;
  // Scales the offset so that the largest component of h·Δs is 1e-6·(‖s‖ + 1). With norms 3 for s
  // and 0.5 for Δs, h is 8e-6 and the point moves by 4e-6.
  const double h = (base::norm_inf(s) + 1.0) * kRelativeDifferenceStep / ds_norm;
  const auto hessian_at = [&](double offset) -> std::optional<Cholesky3> {
    const Vector3 point = plus(load(s), offset, load(ds));
    if (!barrier_->primal_interior(point, kInteriorMargin)) return std::nullopt;
    return barrier_->hessian(point);
  };
  const std::optional<Cholesky3> ahead = hessian_at(h);
  const std::optional<Cholesky3> behind = hessian_at(-h);
  // When either sample leaves the interior or has no Hessian, the correction is dropped and w
  // stays unchanged.
  if (!ahead || !behind) return;

  const Vector3 u = hessian_->solve(load(dz));
  const Vector3 difference = plus(ahead->multiply(u), -1.0, behind->multiply(u));
  // The factor joins the ½ of η with the 1/(2h) of the central difference; the subtraction
  // supplies the minus sign.
  block_.subtract_product(times(0.5 / (2.0 * h), difference), w);
}

// Sets no limit of its own; the cone restricts a step through admits_step, which tests a given
// length.
double BarrierScaling::primal_step(ConstSlice /*s*/, ConstSlice /*ds*/, double /*fraction*/) const {
  return 1.0;
}

bool BarrierScaling::admits_step(double alpha, ConstSlice s, ConstSlice ds, ConstSlice z,
                                 ConstSlice dz) const {
  return barrier_->primal_interior(plus(load(s), alpha, load(ds)), kInteriorMargin) &&
         barrier_->dual_interior(plus(load(z), alpha, load(dz)), kInteriorMargin);
}

}  // namespace tarsel::convex
