#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "tarsel/common/types.h"

namespace tarsel::nl {

/// A set of indices below a bound, for collecting many small sets in turn: clearing it costs only
/// as much as it holds.
class IndexSet {
 public:
  explicit IndexSet(std::size_t bound) : held_(bound) {}

  /// True when the index is new.
  bool insert(Index index) {
    if (contains(index)) return false;
    held_[index] = 1;
    members_.push_back(index);
    return true;
  }

  void clear() {
    for (const Index index : members_) held_[index] = 0;
    members_.clear();
  }

  [[nodiscard]] bool contains(Index index) const { return held_[index] != 0; }
  [[nodiscard]] std::size_t size() const { return members_.size(); }

  [[nodiscard]] std::span<const Index> ascending() {
    if (!std::is_sorted(members_.begin(), members_.end())) {
      std::sort(members_.begin(), members_.end());
    }
    return members_;
  }

 private:
  std::vector<std::uint8_t> held_;
  std::vector<Index> members_;
};

}  // namespace tarsel::nl
