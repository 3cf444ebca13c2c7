#pragma once

#include <numeric>
#include <span>
#include <vector>

#include "orvex/ordering/ordering.h"

namespace orvex::ordering {

/// The indices 0, 1, … sorted into numbered groups, ascending within each.
class Groups {
 public:
  /// Index i goes to group `group_of[i]`, which lies below `count`.
  Groups(std::span<const Index> group_of, Index count)
      : starts_(count + std::size_t{1}), members_(group_of.size()) {
    for (const Index group : group_of) ++starts_[group];
    std::partial_sum(starts_.begin(), starts_.end(), starts_.begin());
    for (Index i = static_cast<Index>(group_of.size()) - 1; i >= 0; --i) {
      members_[--starts_[group_of[i]]] = i;
    }
  }

  [[nodiscard]] Index size() const { return static_cast<Index>(starts_.size() - 1); }

  [[nodiscard]] std::span<const Index> operator[](Index group) const {
    return all().subspan(starts_[group], starts_[group + 1] - starts_[group]);
  }

  /// The members of every group, one group after another.
  [[nodiscard]] std::span<const Index> all() const { return members_; }

 private:
  std::vector<Index> starts_;
  std::vector<Index> members_;
};

}  // namespace orvex::ordering
