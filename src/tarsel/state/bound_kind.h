#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tarsel {

class Matrix;
class Vector;
class VozizNlp;

/// The four groups of bounds. Each pairs a slack, ±(Pᵀ·v − b) for v = x or s, with one of the
/// multipliers z_l, z_u, v_l and v_u.
enum class BoundKind : std::uint8_t { XLower, XUpper, SLower, SUpper };

inline constexpr std::array kBoundKinds{BoundKind::XLower, BoundKind::XUpper, BoundKind::SLower,
                                        BoundKind::SUpper};

/// One value for each group of bounds.
template <class T>
struct PerBoundKind : std::array<T, kBoundKinds.size()> {
  T& operator[](BoundKind kind) { return this->data()[static_cast<std::size_t>(kind)]; }
  const T& operator[](BoundKind kind) const { return this->data()[static_cast<std::size_t>(kind)]; }
};

[[nodiscard]] constexpr bool bounds_x(BoundKind kind) {
  return kind == BoundKind::XLower || kind == BoundKind::XUpper;
}

/// +1 for lower bounds and −1 for upper ones: the derivative of a slack by its variable.
[[nodiscard]] constexpr double slack_sign(BoundKind kind) {
  return kind == BoundKind::XLower || kind == BoundKind::SLower ? 1.0 : -1.0;
}

/// The lower and the upper bounds of one primal block.
using BoundPair = std::array<BoundKind, 2>;
inline constexpr BoundPair kBoundsOfX{BoundKind::XLower, BoundKind::XUpper};
inline constexpr BoundPair kBoundsOfS{BoundKind::SLower, BoundKind::SUpper};

/// The bounds on the other side of the same block.
[[nodiscard]] constexpr BoundKind opposite_side(BoundKind kind) {
  const BoundPair pair = bounds_x(kind) ? kBoundsOfX : kBoundsOfS;
  return kind == pair[0] ? pair[1] : pair[0];
}

/// The packed bounds b.
[[nodiscard]] const Vector& bound_values(const VozizNlp& nlp, BoundKind kind);

/// The matrix P that places them.
[[nodiscard]] const Matrix& bound_expansion(const VozizNlp& nlp, BoundKind kind);

}  // namespace tarsel
