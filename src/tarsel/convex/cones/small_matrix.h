#pragma once

#include <array>
#include <optional>

namespace tarsel::convex {

using Vector3 = std::array<double, 3>;

/// A symmetric 3×3 matrix as its lower triangle: a₀₀, a₁₀, a₁₁, a₂₀, a₂₁, a₂₂.
using Symmetric3 = std::array<double, 6>;

/// a + factor·b.
template <std::size_t N>
[[nodiscard]] std::array<double, N> plus(std::array<double, N> a, double factor,
                                         const std::array<double, N>& b) {
  for (std::size_t i = 0; i < N; ++i) a[i] += factor * b[i];
  return a;
}

template <std::size_t N>
[[nodiscard]] std::array<double, N> times(double factor, std::array<double, N> a) {
  for (double& value : a) value *= factor;
  return a;
}

[[nodiscard]] Vector3 cross(const Vector3& a, const Vector3& b);
[[nodiscard]] Vector3 multiply(const Symmetric3& a, const Vector3& v);

/// The lower triangle of a·bᵀ.
[[nodiscard]] Symmetric3 outer(const Vector3& a, const Vector3& b);

[[nodiscard]] double frobenius_norm(const Symmetric3& a);

/// The factor L of a positive-definite 3×3 matrix L·Lᵀ.
class Cholesky3 {
 public:
  /// Nothing unless every pivot is positive.
  [[nodiscard]] static std::optional<Cholesky3> of(const Symmetric3& a);

  [[nodiscard]] Vector3 solve(const Vector3& rhs) const;

 private:
  double l00_ = 0.0;
  double l10_ = 0.0;
  double l11_ = 0.0;
  double l20_ = 0.0;
  double l21_ = 0.0;
  double l22_ = 0.0;
};

/// The inverse of a, provided that a is positive definite.
[[nodiscard]] std::optional<Symmetric3> inv3_cholesky(const Symmetric3& a);

}  // namespace tarsel::convex
