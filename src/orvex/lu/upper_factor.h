#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "orvex/lu/sparse_lists.h"
#include "orvex/sparse/error.h"

namespace orvex {

/// A matrix, stored by rows, that is upper triangular when its rows and columns are both taken in
/// the sequence `order`. Column replacements edit it and rotate that sequence.
class UpperFactor {
 public:
  /// From the diagonal and the columns above it, in the natural order.
  UpperFactor(std::vector<double> pivots, const SparseLists& columns);

  [[nodiscard]] double pivot(Index p) const { return pivots_[p]; }
  [[nodiscard]] bool has_usable_pivot(Index p) const;

  /// The entries of row p other than its pivot, by ascending column.
  [[nodiscard]] SparseSlice row(Index p) const {
    const auto count = static_cast<std::size_t>(rows_[p].length);
    return {{columns_.data() + rows_[p].start, count}, {values_.data() + rows_[p].start, count}};
  }

  [[nodiscard]] std::span<const Index> order() const { return order_; }

  /// The largest magnitude that it held when it was built, and at least the smallest normal number.
  [[nodiscard]] double initial_max() const { return initial_max_; }

  /// w ← U⁻¹w. Fails with `SingularBasis` at a pivot that is zero or not finite.
  [[nodiscard]] Result<void> solve(std::span<double> w) const;

  /// w ← U⁻ᵀw, with the same failure.
  [[nodiscard]] Result<void> solve_transposed(std::span<double> w) const;

  /// Moves `order()[from]` back to index `to`, and gives it a new dense row and column. The row
  /// holds the pivot; with the column it must keep the matrix triangular in the new order.
  void replace(Index from, Index to, std::span<const double> new_row,
               std::span<const double> new_column);

 private:
  struct Row {
    std::size_t start = 0;
    Index length = 0;
    Index capacity = 0;
  };

  /// Sets an entry off the diagonal; zero removes it.
  void set(Index p, Index column, double value);

  /// Moves a full row to the end of the storage, with room to grow.
  void enlarge(Row& row);

  std::vector<double> pivots_;
  std::vector<Row> rows_;
  std::vector<Index> columns_;
  std::vector<double> values_;
  std::vector<Index> order_;
  double initial_max_;
};

}  // namespace orvex
