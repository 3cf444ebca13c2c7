#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "tarsel/common/types.h"
#include "tarsel/convex/problem.h"

namespace tarsel::convex {

/// A matrix in compressed rows, with ascending and distinct columns in each row.
struct SparseRows {
  std::vector<Index> starts{0};  ///< Row i holds the entries starts[i] … starts[i + 1] − 1.
  std::vector<Index> cols;
  std::vector<double> values;

  /// Sorts the triplets and sums those at one position, in their given order. Zeros stay.
  [[nodiscard]] static SparseRows from_triplets(std::span<const Triplet> entries,
                                                std::size_t row_count, std::size_t col_count);

  /// The lower triangle of the symmetric matrix of which `entries` is one triangle.
  [[nodiscard]] static SparseRows lower_triangle(std::span<const Triplet> entries,
                                                 std::size_t order);

  [[nodiscard]] std::size_t row_count() const { return starts.size() - 1; }

  /// Adds `value` to the open row at `col`, which must not precede the row's last column.
  void add(std::size_t col, double value);

  /// Adds all of row `row` of `other` to the open row.
  void add_row(const SparseRows& other, std::size_t row);

  /// Closes the open row and opens the next.
  void close_row() { starts.push_back(static_cast<Index>(cols.size())); }

  /// Entry `row` of M·x.
  [[nodiscard]] double row_dot(std::size_t row, ConstSlice x) const;

  /// Mx = M·x and Mty = Mᵀ·y in one sweep over the entries.
  void multiply_both_ways(ConstSlice x, ConstSlice y, Slice Mx, Slice Mty) const;

  /// y = M·x for the symmetric matrix of which this is the lower triangle.
  void multiply_symmetric(ConstSlice x, Slice y) const;
};

}  // namespace tarsel::convex
