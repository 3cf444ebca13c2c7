#pragma once

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <span>
#include <vector>

namespace tarsel::nl {

/// A list of lists, stored back to back.
template <class T>
class Ragged {
 public:
  /// Sorts items into `count` lists, keeping their order. `enumerate(add)` runs twice and calls
  /// `add(list, item)` for every item.
  template <class Enumerate>
  static Ragged gather(std::size_t count, Enumerate enumerate) {
    Ragged lists;
    auto& next = lists.starts_;
    next.assign(count + 2, 0);
    enumerate([&](std::size_t list, const T&) { ++next[list + 2]; });
    std::partial_sum(next.begin(), next.end(), next.begin());
    lists.items_.resize(next.back());
    enumerate([&](std::size_t list, const T& item) { lists.items_[next[list + 1]++] = item; });
    next.pop_back();
    return lists;
  }

  void push_back(std::span<const T> list) {
    items_.insert(items_.end(), list.begin(), list.end());
    starts_.push_back(items_.size());
  }

  [[nodiscard]] std::size_t size() const { return starts_.size() - 1; }

  /// The length of the longest list.
  [[nodiscard]] std::size_t longest() const {
    std::size_t length = 0;
    for (std::size_t k = 0; k < size(); ++k) length = std::max(length, (*this)[k].size());
    return length;
  }

  std::span<const T> operator[](std::size_t list) const {
    return {items_.data() + starts_[list], items_.data() + starts_[list + 1]};
  }

  /// The items of the lists from `first` up to, but not including, `last`.
  std::span<T> joined(std::size_t first, std::size_t last) {
    return {items_.data() + starts_[first], items_.data() + starts_[last]};
  }

  /// The items of all lists, and where a list begins among them.
  [[nodiscard]] std::span<const T> items() const { return items_; }
  [[nodiscard]] std::size_t start(std::size_t list) const { return starts_[list]; }

 private:
  std::vector<std::size_t> starts_{0};
  std::vector<T> items_;
};

}  // namespace tarsel::nl
