#pragma once

#include <cstdint>
#include <limits>

#include "orvex/ordering/ordering.h"

namespace orvex::ordering {

/// The SplitMix64 generator. One serves a whole ordering, so the order of draws fixes the result.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed + kIncrement) {}

  std::uint64_t next_u64() {
    state_ += kIncrement;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
    return z ^ (z >> 31);
  }

  /// Uniform in [0, m), for m ≥ 1.
  Index below(Index m) {
    constexpr auto kLargest = std::numeric_limits<std::uint64_t>::max();
    const auto modulus = static_cast<std::uint64_t>(m);
    while (true) {
      // Values in the last, incomplete block of m would favour the small remainders.
      const std::uint64_t value = next_u64();
      const std::uint64_t remainder = value % modulus;
      if (value - remainder <= kLargest - modulus) return static_cast<Index>(remainder);
    }
  }

 private:
  static constexpr std::uint64_t kIncrement = 0x9E3779B97F4A7C15;

  std::uint64_t state_;
};

}  // namespace orvex::ordering
