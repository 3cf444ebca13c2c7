/*
 * Keeps the Nesterov–Todd scaling of one second-order cone as a unit hyperbolic vector w̄ and a
 * factor η, so that W and its inverse are applied in linear time without a matrix. A successful
 * update sets w̄, η, λ and the KKT block from the current s and z; the scaled corrector then reads
 * them. Step lengths come from the roots of a quadratic along the direction. Several helpers work
 * in place, which fixes the order of their reads and writes.
 */
#include "tarsel/convex/cones/soc.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/extrema.h"

namespace tarsel::convex {
namespace {

/// A direction with |dvᵀJdv| below this runs along the cone's surface.
constexpr double kAsymptotic = 1e-300;

double tail_dot(ConstSlice a, ConstSlice b) { return dot(a.subspan(1), b.subspan(1)); }

/// aᵀJb.
double lorentz_dot(ConstSlice a, ConstSlice b) { return a[0] * b[0] - tail_dot(a, b); }

// Rounding can push a point near the surface below zero; the clamp turns that into a norm of 0,
// which `update` refuses.
double lorentz_norm(ConstSlice v) { return std::sqrt(std::max(lorentz_dot(v, v), 0.0)); }

/// out = a∘b; out may be a or b.
void jordan_product(ConstSlice a, ConstSlice b, Slice out) {
  // The head is held back until the loop is done, because out may share storage with a or b, whose
  // heads each pass reads.
  const double head = dot(a, b);
  for (std::size_t i = 1; i < out.size(); ++i) out[i] = a[0] * b[i] + b[0] * a[i];
  out[0] = head;
}

/// Replaces v by λ \ v, the u with λ∘u = v.
void soc_jordan_div(ConstSlice lambda, Slice v) {
  // The head of u comes first, since the tail is solved from it. With λ = (2, 1) and v = (5, 4),
  // u₀ = (10 − 4)/(4 − 1) = 2 and u₁ = (4 − 2·1)/2 = 1.
  v[0] = lorentz_dot(lambda, v) / lorentz_dot(lambda, lambda);
  for (std::size_t i = 1; i < v.size(); ++i) v[i] = (v[i] - v[0] * lambda[i]) / lambda[0];
}

/// out = factor·B·v for the hyperbolic rotation B that takes e to (w₀, sign·w̄).
void rotate(ConstSlice w, double sign, double factor, ConstSlice v, Slice out) {
  // Both sums over v are taken before out is written, so out may be v. A sign of −1 gives the
  // inverse rotation.
  const double t = sign * tail_dot(w, v);
  const double along = sign * (v[0] + t / (1.0 + w[0]));
  out[0] = factor * (w[0] * v[0] + t);
  for (std::size_t i = 1; i < out.size(); ++i) out[i] = factor * (v[i] + along * w[i]);
}

/// The smallest positive root of a·t² + b·t + c, or infinity.
double first_positive_root(double a, double b, double c) {
  if (std::abs(a) <= kAsymptotic) return b < 0.0 ? -c / b : base::kInfinity;
  const double discriminant = b * b - 4.0 * a * c;
  if (discriminant < 0.0) return base::kInfinity;
  // The textbook root cancels when a is tiny; this form keeps both roots accurate.
  const double q = -0.5 * (b + std::copysign(std::sqrt(discriminant), b));
  double first = base::kInfinity;
  // For t² − 3t + 2, q is 2 and the candidates are 2 and 1, so 1 is returned.
  for (const double root : {q / a, c / q}) {
    if (root > 0.0) first = std::min(first, root);
  }
  return first;
}

}  // namespace

bool soc_contains(ConstSlice v, double margin) {
  return v[0] >= std::sqrt(tail_dot(v, v)) - margin;
}

double soc_step_to_boundary(ConstSlice v, ConstSlice dv, double fraction) {
  double longest =
      first_positive_root(lorentz_dot(dv, dv), 2.0 * lorentz_dot(v, dv), lorentz_dot(v, v));
  // When dv is a negative multiple of v the two roots coincide, and a discriminant rounded below
  // zero would report no boundary; the head still limits the step then. For v = (2, 0) and dv =
  // (−1, 1) the root is 1 and the head's limit 2, so fraction 0.99 gives 0.99.
  if (dv[0] < 0.0) longest = base::min_ignoring_nan(longest, -v[0] / dv[0]);
  return std::isfinite(longest) ? std::min(fraction * longest, 1.0) : 1.0;
}

SocScaling::SocScaling(std::size_t dim, Correction correction)
    : BlockScaling(KktShape::DiagPlusRank1, dim),
      correction_(correction),
      w_(dim),
      lambda_(dim),
      scaled_ds_(dim),
      product_(dim) {}

bool SocScaling::update(ConstSlice s, ConstSlice z) {
  const double s_norm = lorentz_norm(s);
  const double z_norm = lorentz_norm(z);
  // Written so that NaN fails as well. A refusal leaves the previous scaling untouched.
  if (!(s_norm > 0.0 && z_norm > 0.0)) return false;
  // w̄ is the normalized sum of s/‖s‖ and Jz/‖z‖ in the Lorentz norm, with 2γ as its length. For s
  // = 2e and z = e/2, γ = 1, w̄ = e, η = 2 and λ = e.
  const double gamma = std::sqrt(0.5 * (1.0 + dot(s, z) / (s_norm * z_norm)));
  const double s_weight = 0.5 / (gamma * s_norm);
  const double z_weight = 0.5 / (gamma * z_norm);
  w_[0] = s_weight * s[0] + z_weight * z[0];
  for (std::size_t i = 1; i < w_.size(); ++i) w_[i] = s_weight * s[i] - z_weight * z[i];
  eta_ = std::sqrt(s_norm / z_norm);
  apply(z, lambda_);
  fill_kkt_block();
  return true;
}

void SocScaling::fill_kkt_block() {
  const double eta_squared = eta_ * eta_;
  const double u_weight = std::numbers::sqrt2 * eta_;
  // H is split into the diagonal −η²J, whose head is negative, and the column u = √2·η·w̄, whose
  // square adds 2η²·w̄w̄ᵀ.
  for (std::size_t i = 0; i < w_.size(); ++i) {
    block_.values[i] = i == 0 ? -eta_squared : eta_squared;
    block_.u(0, i) = u_weight * w_[i];
  }
}

void SocScaling::apply(ConstSlice v, Slice out) const { rotate(w_, 1.0, eta_, v, out); }

void SocScaling::apply_inverse(ConstSlice v, Slice out) const {
  rotate(w_, -1.0, 1.0 / eta_, v, out);
}

void SocScaling::centering_ds(double target, ConstSlice s, ConstSlice z, Slice w) const {
  // z⁻¹ = Jz / zᵀJz.
  const double weight = target / lorentz_dot(z, z);
  w[0] = s[0] - weight * z[0];
  for (std::size_t i = 1; i < w.size(); ++i) w[i] = s[i] + weight * z[i];
}

void SocScaling::add_correction(ConstSlice /*s*/, ConstSlice z, ConstSlice ds, ConstSlice dz,
                                Slice w) const {
  if (correction_ == Correction::Scaled) {
    // The scratch vectors belong to the object, so calls on one scaling must not overlap. λ has to
    // stem from `update` at the same s and z.
    apply_inverse(ds, scaled_ds_);
    apply(dz, product_);
    jordan_product(scaled_ds_, product_, product_);
    soc_jordan_div(lambda_, product_);
    apply(product_, product_);
  } else {
    jordan_product(ds, dz, product_);
    soc_jordan_div(z, product_);
  }
  axpy(1.0, product_, w);
}

double SocScaling::primal_step(ConstSlice s, ConstSlice ds, double fraction) const {
  return soc_step_to_boundary(s, ds, fraction);
}

}  // namespace tarsel::convex
