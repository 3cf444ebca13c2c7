#include "tarsel/convex/cones/barrier.h"

#include <cmath>

#include "base/extrema.h"

namespace tarsel::convex {
namespace {

/// F(x, y, z) = −log ψ − log y − log z with ψ = y·log(z/y) − x.
class ExpBarrier final : public Barrier {
 public:
  /// The solution of v = −∇F(v), to six digits.
  Vector3 central_point() const override { return {-0.827838, 0.805102, 1.290928}; }

  double value(const Vector3& v) const override {
    if (!primal_interior(v, 0.0)) return base::kInfinity;
    return -std::log(psi(v)) - std::log(v[1]) - std::log(v[2]);
  }

  Vector3 gradient(const Vector3& v) const override {
    const auto [x, y, z] = v;
    const double log_ratio = std::log(z / y);
    const double r = 1.0 / (y * log_ratio - x);
    return {r, -(log_ratio - 1.0) * r - 1.0 / y, -(y / z) * r - 1.0 / z};
  }

  std::optional<Cholesky3> hessian(const Vector3& v) const override {
    const auto [x, y, z] = v;
    const double log_ratio = std::log(z / y);
    const double r = 1.0 / (y * log_ratio - x);
    return Cholesky3::of({{r * r, {-1.0, log_ratio - 1.0, y / z}},
                          {r * y, {0.0, 1.0 / y, -1.0 / z}},
                          {1.0, {0.0, 1.0 / y, 0.0}},
                          {1.0, {0.0, 0.0, 1.0 / z}}});
  }

  bool primal_interior(const Vector3& v, double margin) const override {
    return v[1] > margin && v[2] > margin && psi(v) > margin * (v[1] + 1.0);
  }

  bool dual_interior(const Vector3& v, double margin) const override {
    const auto [x, y, z] = v;
    return -x > margin && z > margin && y - x * (1.0 - std::log(-x / z)) > margin * (1.0 - x);
  }

 private:
  static double psi(const Vector3& v) { return v[1] * std::log(v[2] / v[1]) - v[0]; }
};

/// F(x, y, z) = −log(φ − x²) − (1 − α)·log y − α·log z with φ = y^(2α)·z^(2−2α).
class PowerBarrier final : public Barrier {
 public:
  explicit PowerBarrier(double alpha) : alpha_(alpha), beta_(1.0 - alpha) {}

  Vector3 central_point() const override { return {0.0, 1.0, 1.0}; }

  double value(const Vector3& v) const override {
    const auto [x, y, z] = v;
    if (!(y > 0.0 && z > 0.0)) return base::kInfinity;
    const double psi = phi(y, z) - x * x;
    if (!(psi > 0.0)) return base::kInfinity;
    return -std::log(psi) - beta_ * std::log(y) - alpha_ * std::log(z);
  }

  Vector3 gradient(const Vector3& v) const override {
    const auto [x, y, z] = v;
    const double p = phi(y, z);
    const double psi = p - x * x;
    return {2.0 * x / psi, -(2.0 * alpha_ * p / y) / psi - beta_ / y,
            -(2.0 * beta_ * p / z) / psi - alpha_ / z};
  }

  // φ − x² = (m − x)·(m + x), where the geometric mean m = √φ is concave.
  std::optional<Cholesky3> hessian(const Vector3& v) const override {
    const auto [x, y, z] = v;
    const double m = std::sqrt(phi(y, z));
    const double below = 1.0 / (m - x);
    const double above = 1.0 / (m + x);
    return Cholesky3::of({{below * below, {-1.0, alpha_ * m / y, beta_ * m / z}},
                          {above * above, {1.0, alpha_ * m / y, beta_ * m / z}},
                          {(below + above) * alpha_ * beta_ * m, {0.0, 1.0 / y, -1.0 / z}},
                          {beta_, {0.0, 1.0 / y, 0.0}},
                          {alpha_, {0.0, 0.0, 1.0 / z}}});
  }

  // φ − x² is quadratic in v, and so is what it must exceed: otherwise no point within √margin of
  // the apex would pass, and that is where s goes when the problem is infeasible.
  bool primal_interior(const Vector3& v, double margin) const override {
    const auto [x, y, z] = v;
    return y > margin && z > margin && phi(y, z) - x * x > margin * (y + margin + z);
  }

  bool dual_interior(const Vector3& v, double margin) const override {
    const auto [x, y, z] = v;
    if (!(y > margin && z > margin)) return false;
    const double mean = std::pow(y / alpha_, alpha_) * std::pow(z / beta_, beta_);
    return mean - std::abs(x) > margin * (std::abs(x) + 1.0);
  }

 private:
  double phi(double y, double z) const {
    return std::pow(y, 2.0 * alpha_) * std::pow(z, 2.0 - 2.0 * alpha_);
  }

  double alpha_;
  double beta_;  ///< 1 − α
};

}  // namespace

std::unique_ptr<Barrier> make_barrier(const ConeSpec& spec) {
  if (spec.kind == ConeKind::Pow) return std::make_unique<PowerBarrier>(spec.exponent);
  return std::make_unique<ExpBarrier>();
}

}  // namespace tarsel::convex
