/*
 * Views a row or column as two parallel arrays of equal length, so that `dot` and `subtract_from`
 * visit the stored entries alone.
 */
#pragma once

#include <cstddef>
#include <span>

#include "orvex/sparse/index.h"

namespace orvex {

/// A borrowed sparse row or column.
struct SparseSlice {
  std::span<const Index> indices;
  std::span<const double> values;

  [[nodiscard]] std::size_t size() const { return indices.size(); }

  [[nodiscard]] double dot(std::span<const double> x) const {
    double sum = 0;
    for (std::size_t k = 0; k < size(); ++k) sum += values[k] * x[indices[k]];
    return sum;
  }

  /// x ← x − multiplier·this.
  void subtract_from(std::span<double> x, double multiplier) const {
    // A multiplier of -1 adds the slice, as `eliminate_row` does to scatter a row into zeros.
    for (std::size_t k = 0; k < size(); ++k) x[indices[k]] -= multiplier * values[k];
  }
};

}  // namespace orvex
