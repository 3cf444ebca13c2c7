#pragma once

#include <algorithm>
#include <cmath>
#include <optional>

#include "base/extrema.h"
#include "orvex/sparse/inertia.h"

namespace orvex {

/// The 2×2 pivot [a b; b c], with b ≠ 0.
struct PivotBlock {
  double a = 0.0;
  double b = 0.0;
  double c = 0.0;

  [[nodiscard]] double determinant() const { return a * c - b * b; }

  /// Whether the block is tiny, or its determinant has lost half of its larger term to
  /// cancellation.
  [[nodiscard]] bool is_singular() const {
    constexpr double kTiny = 1e-20;
    const double size = std::max({std::abs(a), std::abs(b), std::abs(c)});
    if (size < kTiny) return true;
    const double inverse = 1.0 / size;
    const double p = c * (a * inverse);
    const double q = b * (b * inverse);
    return std::abs(p - q) < std::max({kTiny, std::abs(p) / 2, std::abs(q) / 2});
  }

  /// Whether the block is regular and keeps L within 1/u, given the largest other magnitudes in its
  /// first and second column.
  [[nodiscard]] bool is_stable(double u, double first_max, double second_max) const {
    const double size = std::abs(determinant());
    return size >= u * (std::abs(c) * first_max + std::abs(b) * second_max) &&
           size >= u * (std::abs(a) * second_max + std::abs(b) * first_max) && !is_singular();
  }

  [[nodiscard]] Inertia inertia() const {
    const double det = std::fma(a, c, -(b * b));
    const double trace = a + c;
    if (det < 0.0) return {.positive = 1, .negative = 1};
    if (det > 0.0) return trace > 0.0 ? Inertia{.positive = 2} : Inertia{.negative = 2};
    if (trace > 0.0) return {.positive = 1, .zero = 1};
    if (trace < 0.0) return {.negative = 1, .zero = 1};
    return {.zero = 2};
  }

  /// The multiple of I whose addition moves the eigenvalue nearer to zero out to ±δ, or nothing if
  /// it is already that large.
  [[nodiscard]] std::optional<double> static_shift(double delta) const {
    if (delta <= 0.0) return std::nullopt;
    const double gap = std::sqrt((2 * b) * (2 * b) + (a - c) * (a - c));
    double small = (a + c + gap) / 2;
    double large = (a + c - gap) / 2;
    if (std::abs(small) > std::abs(large)) std::swap(small, large);
    if (std::abs(small) >= delta) return std::nullopt;
    const bool downward = small < 0.0 || (small == 0.0 && large < 0.0);
    return (downward ? -delta : delta) - small;
  }

  /// The larger magnitude of the two eigenvalues.
  [[nodiscard]] double spectral_radius() const {
    const double trace = a + c;
    const double discriminant = base::max_ignoring_nan(trace * trace - 4 * determinant(), 0.0);
    return (std::abs(trace) + std::sqrt(discriminant)) / 2;
  }

  /// Overwrites (x, y) with the block's inverse times (x, y).
  void solve(double& x, double& y) const {
    const double first = x;
    const double second = y;
    // Dividing through by b keeps the determinant from overflowing or underflowing.
    if (std::abs(b) > std::max(std::abs(a) + std::abs(c), 1.0) * base::kEpsilon) {
      const double alpha = a / b;
      const double gamma = c / b;
      const double inverse = 1.0 / (alpha * gamma - 1.0);
      x = (gamma * first / b - second / b) * inverse;
      y = (alpha * second / b - first / b) * inverse;
    } else {
      x = (c * first - b * second) / determinant();
      y = (a * second - b * first) / determinant();
    }
  }
};

}  // namespace orvex
