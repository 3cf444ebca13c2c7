#pragma once

#include <cstddef>
#include <vector>

#include "orvex/lu/sparse_slice.h"

namespace orvex {

/// Sparse vectors stored end to end, the last of which is still being written.
class SparseLists {
 public:
  void reserve(Index lists, std::size_t entries) {
    starts_.reserve(lists + std::size_t{1});
    indices_.reserve(entries);
    values_.reserve(entries);
  }

  void push(Index index, double value) {
    indices_.push_back(index);
    values_.push_back(value);
  }

  /// Completes the open list.
  void commit() { starts_.push_back(indices_.size()); }

  /// Empties the open list.
  void discard() {
    indices_.resize(starts_.back());
    values_.resize(starts_.back());
  }

  /// The number of complete lists.
  [[nodiscard]] Index size() const { return static_cast<Index>(starts_.size() - 1); }

  [[nodiscard]] SparseSlice operator[](Index k) const {
    const std::size_t count = starts_[k + 1] - starts_[k];
    return {{indices_.data() + starts_[k], count}, {values_.data() + starts_[k], count}};
  }

 private:
  std::vector<std::size_t> starts_ = {0};
  std::vector<Index> indices_;
  std::vector<double> values_;
};

}  // namespace orvex
