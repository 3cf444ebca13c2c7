/*
 * Builds the L·D·Lᵀ factor of a 3×3 matrix from weighted squares and answers products, solves and
 * quadratic forms from it. The factor starts at zero, takes one square at a time by rotation, and
 * is handed out once its three pivots pass a check. The later methods divide by those pivots
 * without testing them again.
 */
#include "tarsel/convex/cones/small_matrix.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace tarsel::convex {

Vector3 cross(const Vector3& a, const Vector3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

std::optional<Cholesky3> Cholesky3::of(std::initializer_list<Square> squares) {
  Cholesky3 factor;
  for (const Square& square : squares) factor.add(square);
  const auto is_usable = [](double pivot) { return pivot > 0.0 && std::isfinite(pivot); };
  // A pivot stays zero when the vectors do not span three dimensions; NaN fails the comparison
  // too.
  if (!std::ranges::all_of(factor.d_, is_usable)) return std::nullopt;
  return factor;
}

// Gentleman's rotations without square roots. Pivots only ever grow, so none suffers cancellation.
void Cholesky3::add(Square square) {
  auto& [weight, v] = square;
  for (std::size_t j = 0; j < 3; ++j) {
    const double gain = weight * v[j] * v[j];
    // Skipping also avoids 0/0 while the pivot is still zero. From an empty factor, weight 4 and
    // vector (2, 1, 0) give pivot 16, kept 0 and l₁₀ = 0.5; the weight then drops to 0, so one
    // square fills one pivot.
    if (gain == 0.0) continue;
    const double pivot = d_[j] + gain;
    const double kept = d_[j] / pivot;
    const double taken = weight * v[j] / pivot;
    for (std::size_t i = j + 1; i < 3; ++i) {
      const double entry = v[i];
      v[i] -= v[j] * l_[i][j];
      l_[i][j] = kept * l_[i][j] + taken * entry;
    }
    d_[j] = pivot;
    weight *= kept;
  }
}

Vector3 Cholesky3::multiply_transposed_factor(const Vector3& v) const {
  return {v[0] + l_[1][0] * v[1] + l_[2][0] * v[2], v[1] + l_[2][1] * v[2], v[2]};
}

Vector3 Cholesky3::solve_factor(const Vector3& v) const {
  const double second = v[1] - l_[1][0] * v[0];
  return {v[0], second, v[2] - l_[2][0] * v[0] - l_[2][1] * second};
}

Vector3 Cholesky3::multiply(const Vector3& v) const {
  Vector3 u = multiply_transposed_factor(v);
  for (std::size_t i = 0; i < 3; ++i) u[i] *= d_[i];
  return {u[0], l_[1][0] * u[0] + u[1], l_[2][0] * u[0] + l_[2][1] * u[1] + u[2]};
}

Vector3 Cholesky3::solve(const Vector3& v) const {
  Vector3 u = solve_factor(v);
  for (std::size_t i = 0; i < 3; ++i) u[i] /= d_[i];
  // Back substitution with Lᵀ runs upwards: u[0] needs the finished u[1] and u[2].
  u[1] -= l_[2][1] * u[2];
  u[0] -= l_[1][0] * u[1] + l_[2][0] * u[2];
  return u;
}

double Cholesky3::quadratic_form(const Vector3& v) const {
  const Vector3 u = multiply_transposed_factor(v);
  return d_[0] * u[0] * u[0] + d_[1] * u[1] * u[1] + d_[2] * u[2] * u[2];
}

double Cholesky3::inverse_quadratic_form(const Vector3& v) const {
  const Vector3 u = solve_factor(v);
  return u[0] * u[0] / d_[0] + u[1] * u[1] / d_[1] + u[2] * u[2] / d_[2];
}

// M⁻¹ = L⁻ᵀ·D⁻¹·L⁻¹, so they are the rows of L⁻¹, weighted.
std::array<Vector3, 3> Cholesky3::inverse_terms(double multiple) const {
  const auto weight = [&](std::size_t k) { return 1.0 / std::sqrt(multiple * d_[k]); };
  return {times(weight(0), {1.0, 0.0, 0.0}), times(weight(1), {-l_[1][0], 1.0, 0.0}),
          times(weight(2), {l_[2][1] * l_[1][0] - l_[2][0], -l_[2][1], 1.0})};
}

}  // namespace tarsel::convex
