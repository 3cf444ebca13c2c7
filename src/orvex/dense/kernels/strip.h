#pragma once

#include "orvex/dense/kernels/instruction_sets.h"

namespace orvex::kernels {

/// Eight doubles in as many registers as the instruction set `Isa` needs for them.
///
/// `Isa` gives the register type `Vector`, its form `Unaligned` in memory, `fused_subtract`, and
/// `larger`, which yields its second operand when the first is NaN.
template <class Isa>
struct Strip {
  using Vector = typename Isa::Vector;
  using Bits = decltype(Vector{} < Vector{});
  using Pair [[gnu::vector_size(16)]] = double;
  static constexpr int kLanes = sizeof(Vector) / sizeof(double);
  static constexpr int kParts = kStrip / kLanes;

  Vector part[kParts];

  [[gnu::always_inline]] static Strip load(const double* source) {
    Strip strip;
    ORVEX_UNROLL for (int p = 0; p < kParts; ++p) {
      strip.part[p] = *reinterpret_cast<const typename Isa::Unaligned*>(source + p * kLanes);
    }
    return strip;
  }

  [[gnu::always_inline]] void store(double* target) const {
    ORVEX_UNROLL for (int p = 0; p < kParts; ++p) {
      *reinterpret_cast<typename Isa::Unaligned*>(target + p * kLanes) = part[p];
    }
  }

  [[gnu::always_inline]] Strip operator+(Strip other) const {
    ORVEX_UNROLL for (int p = 0; p < kParts; ++p) other.part[p] = part[p] + other.part[p];
    return other;
  }

  [[gnu::always_inline]] Strip operator-(Strip other) const {
    ORVEX_UNROLL for (int p = 0; p < kParts; ++p) other.part[p] = part[p] - other.part[p];
    return other;
  }

  [[gnu::always_inline]] Strip operator*(Strip other) const {
    ORVEX_UNROLL for (int p = 0; p < kParts; ++p) other.part[p] = part[p] * other.part[p];
    return other;
  }

  [[gnu::always_inline]] Strip operator*(double factor) const {
    Strip product;
    ORVEX_UNROLL for (int p = 0; p < kParts; ++p) product.part[p] = part[p] * factor;
    return product;
  }

  /// This strip minus `other` times `factor`, rounded once.
  [[gnu::always_inline]] Strip fused_minus(Strip other, double factor) const {
    ORVEX_UNROLL for (int p = 0; p < kParts; ++p) {
      other.part[p] = Isa::fused_subtract(part[p], other.part[p], factor);
    }
    return other;
  }

  /// This strip with its first `count` lanes, at most all eight, set to zero.
  [[gnu::always_inline]] Strip without_first(Index count) const {
    static constexpr std::int64_t kWindow[2 * kStrip] = {0,  0,  0,  0,  0,  0,  0,  0,
                                                         -1, -1, -1, -1, -1, -1, -1, -1};
    Strip kept;
    ORVEX_UNROLL for (int p = 0; p < kParts; ++p) {
      Bits mask;
      std::memcpy(&mask, kWindow + kStrip - count + p * kLanes, sizeof mask);
      kept.part[p] = reinterpret_cast<Vector>(reinterpret_cast<Bits>(part[p]) & mask);
    }
    return kept;
  }

  /// Raises each lane to the magnitude of that of `other`, ignoring NaN.
  [[gnu::always_inline]] void raise_to_magnitudes(Strip other) {
    ORVEX_UNROLL for (int p = 0; p < kParts; ++p) {
      const auto size = reinterpret_cast<Vector>(reinterpret_cast<Bits>(other.part[p]) & INT64_MAX);
      part[p] = Isa::larger(size, part[p]);
    }
  }

  [[gnu::always_inline]] double largest() const {
    const Pair halves = larger(larger(pair(0), pair(4)), larger(pair(2), pair(6)));
    return std::max(halves[0], halves[1]);
  }

  [[gnu::always_inline]] double sum() const {
    const Pair halves = (pair(0) + pair(4)) + (pair(2) + pair(6));
    return halves[0] + halves[1];
  }

  /// Lanes i and i + 1, for an even i.
  [[gnu::always_inline]] Pair pair(int i) const {
    return Pair{part[i / kLanes][i % kLanes], part[i / kLanes][i % kLanes + 1]};
  }

  [[gnu::always_inline]] static Pair larger(Pair a, Pair b) { return a > b ? a : b; }
};

}  // namespace orvex::kernels
