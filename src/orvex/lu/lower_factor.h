#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "orvex/lu/sparse_slice.h"

namespace orvex {

/// A unit lower triangular matrix, stored by columns without its diagonal.
///
/// Consecutive columns form a supernode when each has the rows of the one before, less its own
/// pivot row. They share one list of rows, of which each column uses a shorter tail.
class LowerFactor {
 public:
  /// Makes room for m columns with `entries` entries in all.
  void reserve(Index m, std::size_t entries);

  [[nodiscard]] Index columns() const { return static_cast<Index>(row_starts_.size()); }

  [[nodiscard]] SparseSlice column(Index k) const {
    const std::size_t count = value_starts_[k + 1] - value_starts_[k];
    return {{rows_.data() + row_starts_[k], count}, {values_.data() + value_starts_[k], count}};
  }

  /// Appends the column scale·x[rows], which starts a supernode.
  void start_supernode(std::span<const Index> rows, std::span<const double> x, double scale);

  /// Appends the column scale·x to the supernode that began at column `first`. It gets the rows of
  /// the last column other than `pivot_row`.
  void extend_supernode(Index first, Index pivot_row, std::span<const double> x, double scale);

  /// Renames each row i to `new_rows[i]`.
  void renumber_rows(std::span<const Index> new_rows);

  /// w ← L⁻¹w.
  void solve(std::span<double> w) const;

  /// w ← L⁻ᵀw.
  void solve_transposed(std::span<double> w) const;

 private:
  void append_column(std::size_t row_start, std::span<const double> x, double scale);

  std::vector<std::size_t> row_starts_;
  std::vector<std::size_t> value_starts_ = {0};
  std::vector<Index> rows_;
  std::vector<double> values_;
};

}  // namespace orvex
