#pragma once

#include <cstdint>
#include <limits>

#include "orvex/ordering/multilevel/graph.h"

namespace orvex::ordering {

/// A gain and a vertex in one number, larger for a larger gain and then for a lower vertex.
class MoveKey {
 public:
  /// Below the key of every move.
  MoveKey() = default;
  MoveKey(Weight gain, Index vertex) : packed_(gain * kGainUnit + (kGainUnit - 1 - vertex)) {}

  [[nodiscard]] Weight gain() const { return static_cast<Weight>(packed_ >> kVertexBits); }
  [[nodiscard]] Index vertex() const { return static_cast<Index>(~packed_); }

  bool operator==(const MoveKey&) const = default;
  bool operator<(const MoveKey& other) const { return packed_ < other.packed_; }

 private:
  static constexpr int kVertexBits = 32;
  static constexpr std::int64_t kGainUnit = std::int64_t{1} << kVertexBits;

  std::int64_t packed_ = std::numeric_limits<std::int64_t>::min();
};

}  // namespace orvex::ordering
