#pragma once

#include <array>
#include <initializer_list>
#include <optional>

namespace tarsel::convex {

using Vector3 = std::array<double, 3>;

/// a + factor·b.
[[nodiscard]] inline Vector3 plus(const Vector3& a, double factor, const Vector3& b) {
  return {a[0] + factor * b[0], a[1] + factor * b[1], a[2] + factor * b[2]};
}

[[nodiscard]] inline Vector3 times(double factor, const Vector3& a) {
  return {factor * a[0], factor * a[1], factor * a[2]};
}

[[nodiscard]] Vector3 cross(const Vector3& a, const Vector3& b);

/// A positive-definite 3×3 matrix M, held as its Cholesky factor L·D·Lᵀ.
///
/// The matrices of a barrier have condition numbers near 1/μ², so that their entries no longer
/// determine them once μ is 1e-8. The factor is therefore built from the terms of M = Σ wₖ·vₖ·vₖᵀ,
/// without ever forming the entries.
class Cholesky3 {
 public:
  struct Square {
    double weight;
    Vector3 vector;
  };

  /// Nothing unless the sum is positive definite and finite. No weight may be negative.
  [[nodiscard]] static std::optional<Cholesky3> of(std::initializer_list<Square> squares);

  /// M·v and M⁻¹·v.
  [[nodiscard]] Vector3 multiply(const Vector3& v) const;
  [[nodiscard]] Vector3 solve(const Vector3& v) const;

  /// vᵀMv and vᵀM⁻¹v.
  [[nodiscard]] double quadratic_form(const Vector3& v) const;
  [[nodiscard]] double inverse_quadratic_form(const Vector3& v) const;

  /// The uₖ with (multiple·M)⁻¹ = Σ uₖ·uₖᵀ.
  [[nodiscard]] std::array<Vector3, 3> inverse_terms(double multiple = 1.0) const;

 private:
  void add(Square square);

  /// Lᵀ·v and L⁻¹·v.
  [[nodiscard]] Vector3 multiply_transposed_factor(const Vector3& v) const;
  [[nodiscard]] Vector3 solve_factor(const Vector3& v) const;

  Vector3 d_{};
  std::array<Vector3, 3> l_{};  ///< Below the unit diagonal, row by row.
};

}  // namespace tarsel::convex
