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
constexpr double kLeastDenominator = 1e-14;

// The central difference of the third derivative.
constexpr double kRelativeDifferenceStep = 1e-6;
constexpr double kNegligibleDirection = 1e-300;

Vector3 load(ConstSlice v) { return {v[0], v[1], v[2]}; }

/// The minimiser of F(x) + zᵀx.
std::optional<Vector3> conjugate_point(const Barrier& barrier, const Vector3& z) {
  const auto objective = [&](const Vector3& x) { return barrier.value(x) + dot(z, x); };
  const double alignment = dot(barrier.central_point(), z);
  if (!(alignment > 0.0)) return std::nullopt;
  Vector3 x = times(kDegree / alignment, barrier.central_point());
  double value = objective(x);
  if (!std::isfinite(value)) return std::nullopt;

  for (int step = 0; step < kMaxNewtonSteps; ++step) {
    const std::optional<Cholesky3> hessian = Cholesky3::of(barrier.hessian(x));
    if (!hessian) return std::nullopt;
    const Vector3 gradient = plus(z, 1.0, barrier.gradient(x));
    const Vector3 direction = hessian->solve(times(-1.0, gradient));
    const double slope = dot(gradient, direction);
    if (slope >= -kNegligibleDecrement) break;

    double length = 1.0;
    double trial_value = objective(plus(x, length, direction));
    while (!(std::isfinite(trial_value) &&
             trial_value <= value + kSufficientDecrease * length * slope)) {
      length *= 0.5;
      if (length < kShortestNewtonStep) return std::nullopt;
      trial_value = objective(plus(x, length, direction));
    }
    const Vector3 trial = plus(x, length, direction);
    if (trial == x) break;
    x = trial;
    value = trial_value;
  }
  return x;
}

/// B = Z·(ZᵀS)⁻¹·Zᵀ + t·ŵ·ŵᵀ for S = [s, x̃] and Z = [z, s̃], so that B·S = Z. The unit vector ŵ is
/// normal to S, and t measures the curvature of F that the first term leaves out.
std::optional<Symmetric3> primal_dual_metric(const Vector3& s, const Vector3& z,
                                             const Vector3& x_shadow, const Vector3& s_dual,
                                             const Symmetric3& hessian) {
  const double gap = dot(s, z);
  const double mu = gap / kDegree;
  const double off_centre = dot(plus(s, -mu, x_shadow), plus(z, -mu, s_dual));
  if (!(off_centre > kLeastRelativeOffCentre * gap)) return std::nullopt;

  const double shadow_gap = dot(s_dual, x_shadow);
  const double z_x = dot(z, x_shadow);
  const double s_s = dot(s, s_dual);
  const double determinant = gap * shadow_gap - z_x * s_s;
  if (!(std::abs(determinant) > kLeastDenominator)) return std::nullopt;

  const Vector3 normal = cross(s, x_shadow);
  const double normal_length = std::sqrt(dot(normal, normal));
  if (!(normal_length > kLeastDenominator)) return std::nullopt;

  const double shadow_mu = shadow_gap / kDegree;
  const Vector3 Hx = multiply(hessian, x_shadow);
  const double q = dot(x_shadow, Hx) - kDegree * shadow_mu * shadow_mu;
  if (!(std::abs(q) > kLeastDenominator)) return std::nullopt;

  const Vector3 v = plus(Hx, -shadow_mu, s_dual);
  Symmetric3 remainder = plus(hessian, -1.0 / kDegree, outer(s_dual, s_dual));
  remainder = plus(remainder, -1.0 / q, outer(v, v));
  const double t = mu * frobenius_norm(remainder);
  if (!(t > 0.0)) return std::nullopt;

  Symmetric3 secant = times(shadow_gap, outer(z, z));
  secant = plus(secant, -z_x, outer(z, s_dual));
  secant = plus(secant, -s_s, outer(s_dual, z));
  secant = plus(secant, gap, outer(s_dual, s_dual));
  const Vector3 unit_normal = times(1.0 / normal_length, normal);
  return plus(times(1.0 / determinant, secant), t, outer(unit_normal, unit_normal));
}

}  // namespace

BarrierScaling::BarrierScaling(const ConeSpec& spec)
    : BlockScaling(KktShape::Dense, spec.dim), barrier_(make_barrier(spec)) {}

bool BarrierScaling::update(ConstSlice s, ConstSlice z) {
  const double mu = dot(s, z) / kDegree;
  if (!(mu > 0.0)) return false;
  s_dual_ = times(-1.0, barrier_->gradient(load(s)));
  hessian_ = barrier_->hessian(load(s));

  std::optional<Symmetric3> H;
  if (const auto x_shadow = conjugate_point(*barrier_, load(z))) {
    const auto metric = primal_dual_metric(load(s), load(z), *x_shadow, s_dual_, hessian_);
    if (metric) H = inv3_cholesky(*metric);
  }
  if (!H) H = inv3_cholesky(times(mu, hessian_));
  if (!H) return false;
  std::ranges::copy(*H, block_.values.begin());
  return true;
}

void BarrierScaling::centering_ds(double target, ConstSlice /*s*/, ConstSlice z, Slice w) const {
  std::ranges::fill(w, 0.0);
  block_.subtract_product(plus(times(target, s_dual_), -1.0, load(z)), w);
}

// w += H·η, where η = −½·∇³F(s)[Δs, ∇²F(s)⁻¹·Δz] comes from a central difference of Hessians.
void BarrierScaling::add_correction(ConstSlice s, ConstSlice /*z*/, ConstSlice ds, ConstSlice dz,
                                    Slice w) const {
  const std::optional<Cholesky3> hessian = Cholesky3::of(hessian_);
  const double ds_norm = base::norm_inf(ds);
  if (!hessian || ds_norm <= kNegligibleDirection) return;
  const double h = (base::norm_inf(s) + 1.0) * kRelativeDifferenceStep / ds_norm;
  const Vector3 ahead = plus(load(s), h, load(ds));
  const Vector3 behind = plus(load(s), -h, load(ds));
  if (!barrier_->primal_interior(ahead, kInteriorMargin)) return;
  if (!barrier_->primal_interior(behind, kInteriorMargin)) return;

  const Vector3 u = hessian->solve(load(dz));
  const Vector3 difference =
      plus(multiply(barrier_->hessian(ahead), u), -1.0, multiply(barrier_->hessian(behind), u));
  block_.subtract_product(times(0.5 / (2.0 * h), difference), w);
}

double BarrierScaling::primal_step(ConstSlice /*s*/, ConstSlice /*ds*/, double /*fraction*/) const {
  return 1.0;
}

bool BarrierScaling::admits_step(double alpha, ConstSlice s, ConstSlice ds, ConstSlice z,
                                 ConstSlice dz) const {
  return barrier_->primal_interior(plus(load(s), alpha, load(ds)), kInteriorMargin) &&
         barrier_->dual_interior(plus(load(z), alpha, load(dz)), kInteriorMargin);
}

}  // namespace tarsel::convex
