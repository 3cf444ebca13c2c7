#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "orvex/lu/sparse_slice.h"
#include "orvex/sparse/error.h"
#include "orvex/sparse/index.h"

namespace orvex {

/// One entry of a sparse column.
struct LuEntry {
  Index row = 0;
  double value = 0;
};

/// A sparse column: entries in any order, in which a repeated row stands for the sum.
using LuColumn = std::vector<LuEntry>;

/// A general square matrix in compressed columns, with ascending rows and finite values.
class LuMatrix {
 public:
  /// Sums repeated rows in the order given and drops the sums that are exactly zero.
  static Result<LuMatrix> from_columns(std::size_t m, std::span<const LuColumn> columns);

  /// The same for columns stored end to end: column j is entries[starts[j] .. starts[j + 1]).
  static Result<LuMatrix> from_columns(std::size_t m, std::span<const std::size_t> starts,
                                       std::span<const LuEntry> entries);

  /// Takes the arrays as they are, after checking them.
  static Result<LuMatrix> from_csc(std::size_t m, std::vector<std::size_t> col_ptr,
                                   std::vector<Index> row_idx, std::vector<double> values);

  [[nodiscard]] Index m() const { return static_cast<Index>(col_ptr_.size() - 1); }
  [[nodiscard]] std::span<const double> values() const { return values_; }

  [[nodiscard]] SparseSlice col(Index j) const {
    const std::size_t count = col_ptr_[j + 1] - col_ptr_[j];
    return {{row_idx_.data() + col_ptr_[j], count}, {values_.data() + col_ptr_[j], count}};
  }

 private:
  LuMatrix() = default;

  std::vector<std::size_t> col_ptr_;
  std::vector<Index> row_idx_;
  std::vector<double> values_;
};

}  // namespace orvex
