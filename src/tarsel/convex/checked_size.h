#pragma once

#include <cstddef>
#include <limits>
#include <stdexcept>

#include "tarsel/common/types.h"

namespace tarsel::convex {

/// Thrown for a problem whose KKT matrix would have more rows or entries than an `Index` counts.
class ProblemTooLarge : public std::length_error {
 public:
  ProblemTooLarge()
      : std::length_error("the problem is too large: its KKT matrix exceeds 32-bit counts") {}
};

inline constexpr std::size_t kLargestSize = std::numeric_limits<std::size_t>::max();

/// a + b, or `kLargestSize` when that does not fit.
[[nodiscard]] inline std::size_t saturating_sum(std::size_t a, std::size_t b) {
  return a > kLargestSize - b ? kLargestSize : a + b;
}

/// a·b, or `kLargestSize` when that does not fit.
[[nodiscard]] inline std::size_t saturating_product(std::size_t a, std::size_t b) {
  return b != 0 && a > kLargestSize / b ? kLargestSize : a * b;
}

/// order·(order + 1)/2, or `kLargestSize` when that does not fit.
[[nodiscard]] inline std::size_t triangle_size(std::size_t order) {
  return order % 2 == 0 ? saturating_product(order / 2, order + 1)
                        : saturating_product(order, order / 2 + 1);
}

/// Throws `ProblemTooLarge` unless an `Index` holds `count`.
inline void require_index_range(std::size_t count) {
  if (count > static_cast<std::size_t>(std::numeric_limits<Index>::max())) throw ProblemTooLarge();
}

}  // namespace tarsel::convex
