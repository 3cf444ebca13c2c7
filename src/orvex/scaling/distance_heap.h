#pragma once

#include <vector>

#include "orvex/sparse/index.h"

namespace orvex {

/// A binary min-heap of rows keyed by their distance, whose keys can be decreased.
class DistanceHeap {
 public:
  struct Item {
    double distance;
    Index row;
  };

  explicit DistanceHeap(Index rows) : position_(rows) {}

  [[nodiscard]] bool empty() const { return items_.size() == kRoot; }
  [[nodiscard]] const Item& top() const { return items_[kRoot]; }
  void clear() { items_.resize(kRoot); }

  /// Adds a row that is not in the heap.
  void insert(Item item) {
    items_.push_back(item);
    sift_up(item, items_.size() - 1);
  }

  /// Lowers the distance of a row that is in the heap.
  void decrease(Item item) { sift_up(item, position_[item.row]); }

  void pop() {
    const Item last = items_.back();
    items_.pop_back();
    if (empty()) return;
    std::size_t slot = kRoot;
    for (std::size_t child = 2 * slot; child < items_.size(); child = 2 * slot) {
      const bool has_sibling = child + 1 < items_.size();
      if (has_sibling) child += items_[child + 1].distance < items_[child].distance ? 1 : 0;
      if (last.distance <= items_[child].distance) break;
      place(items_[child], slot);
      slot = child;
    }
    place(last, slot);
  }

 private:
  static constexpr std::size_t kRoot = 1;

  void place(Item item, std::size_t slot) {
    items_[slot] = item;
    position_[item.row] = static_cast<Index>(slot);
  }

  void sift_up(Item item, std::size_t slot) {
    for (; slot > kRoot && item.distance < items_[slot / 2].distance; slot /= 2) {
      place(items_[slot / 2], slot);
    }
    place(item, slot);
  }

  std::vector<Item> items_ = std::vector<Item>(kRoot);
  std::vector<Index> position_;
};

}  // namespace orvex
