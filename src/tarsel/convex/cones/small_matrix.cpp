#include "tarsel/convex/cones/small_matrix.h"

#include <cmath>

namespace tarsel::convex {

Vector3 cross(const Vector3& a, const Vector3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

Vector3 multiply(const Symmetric3& a, const Vector3& v) {
  return {a[0] * v[0] + a[1] * v[1] + a[3] * v[2], a[1] * v[0] + a[2] * v[1] + a[4] * v[2],
          a[3] * v[0] + a[4] * v[1] + a[5] * v[2]};
}

Symmetric3 outer(const Vector3& a, const Vector3& b) {
  return {a[0] * b[0], a[1] * b[0], a[1] * b[1], a[2] * b[0], a[2] * b[1], a[2] * b[2]};
}

double frobenius_norm(const Symmetric3& a) {
  const double diagonal = a[0] * a[0] + a[2] * a[2] + a[5] * a[5];
  const double below = a[1] * a[1] + a[3] * a[3] + a[4] * a[4];
  return std::sqrt(diagonal + 2.0 * below);
}

std::optional<Cholesky3> Cholesky3::of(const Symmetric3& a) {
  // The root of a negative pivot is NaN, which fails the test below as a zero does.
  Cholesky3 factor;
  factor.l00_ = std::sqrt(a[0]);
  factor.l10_ = a[1] / factor.l00_;
  factor.l20_ = a[3] / factor.l00_;
  factor.l11_ = std::sqrt(a[2] - factor.l10_ * factor.l10_);
  factor.l21_ = (a[4] - factor.l10_ * factor.l20_) / factor.l11_;
  factor.l22_ = std::sqrt(a[5] - factor.l20_ * factor.l20_ - factor.l21_ * factor.l21_);
  if (!(factor.l00_ > 0.0 && factor.l11_ > 0.0 && factor.l22_ > 0.0)) return std::nullopt;
  return factor;
}

Vector3 Cholesky3::solve(const Vector3& rhs) const {
  const double y0 = rhs[0] / l00_;
  const double y1 = (rhs[1] - l10_ * y0) / l11_;
  const double y2 = (rhs[2] - l20_ * y0 - l21_ * y1) / l22_;
  const double x2 = y2 / l22_;
  const double x1 = (y1 - l21_ * x2) / l11_;
  const double x0 = (y0 - l10_ * x1 - l20_ * x2) / l00_;
  return {x0, x1, x2};
}

std::optional<Symmetric3> inv3_cholesky(const Symmetric3& a) {
  const std::optional<Cholesky3> factor = Cholesky3::of(a);
  if (!factor) return std::nullopt;
  const Vector3 first = factor->solve({1.0, 0.0, 0.0});
  const Vector3 second = factor->solve({0.0, 1.0, 0.0});
  const Vector3 third = factor->solve({0.0, 0.0, 1.0});
  return Symmetric3{first[0], second[0], second[1], third[0], third[1], third[2]};
}

}  // namespace tarsel::convex
