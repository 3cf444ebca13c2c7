#pragma once

#include <array>
#include <cmath>
#include <cstddef>

namespace tarsel::testing {

/// A value with its gradient and Hessian, so that a test problem needs nothing but its formulas.
struct Jet {
  static constexpr std::size_t kMaxVariables = 5;

  Jet(double constant = 0.0) : value(constant) {}

  double value;
  std::array<double, kMaxVariables> gradient{};
  std::array<std::array<double, kMaxVariables>, kMaxVariables> hessian{};
};

/// h(a, b) by the chain rule, from its value and partial derivatives; h is linear in b.
inline Jet chain(const Jet& a, const Jet& b, double h, double h_a, double h_b, double h_aa = 0.0,
                 double h_ab = 0.0) {
  Jet result = h;
  for (std::size_t i = 0; i < Jet::kMaxVariables; ++i) {
    result.gradient[i] = h_a * a.gradient[i] + h_b * b.gradient[i];
    for (std::size_t j = 0; j < Jet::kMaxVariables; ++j) {
      result.hessian[i][j] = h_a * a.hessian[i][j] + h_b * b.hessian[i][j] +
                             h_aa * a.gradient[i] * a.gradient[j] +
                             h_ab * (a.gradient[i] * b.gradient[j] + a.gradient[j] * b.gradient[i]);
    }
  }
  return result;
}

inline Jet operator+(const Jet& a, const Jet& b) { return chain(a, b, a.value + b.value, 1, 1); }
inline Jet operator-(const Jet& a, const Jet& b) { return chain(a, b, a.value - b.value, 1, -1); }
inline Jet operator-(const Jet& a) { return 0.0 - a; }
inline Jet operator*(const Jet& a, const Jet& b) {
  return chain(a, b, a.value * b.value, b.value, a.value, 0, 1);
}
inline Jet square(const Jet& a) { return a * a; }
inline Jet ln(const Jet& a) {
  return chain(a, {}, std::log(a.value), 1 / a.value, 0, -1 / (a.value * a.value));
}
inline Jet root(const Jet& a) {
  const double r = std::sqrt(a.value);
  return chain(a, {}, r, 0.5 / r, 0, -0.25 / (r * a.value));
}

}  // namespace tarsel::testing
