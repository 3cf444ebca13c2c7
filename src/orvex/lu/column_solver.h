#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "orvex/lu/lower_factor.h"
#include "orvex/lu/sparse_lists.h"

namespace orvex {

/// The growing L of a left-looking factorization, with the sparse triangular solve that reduces the
/// next column by it. A solve costs what its arithmetic costs, whatever the size of the matrix.
class ColumnSolver {
 public:
  ColumnSolver(Index m, std::size_t expected_entries);

  /// Reduces a column by the columns of L in ascending order. The nonzeros that this leaves in
  /// pivot rows go, by position, to the open list of `upper`.
  void reduce(SparseSlice column, SparseLists& upper);

  /// The reduced column in the rows that are not yet pivot rows.
  [[nodiscard]] double value(Index row) const { return x_[row]; }

  /// The rows, not yet pivot rows, that the reduction touched, in the order in which it did.
  [[nodiscard]] std::span<const Index> candidates() const { return candidates_; }

  [[nodiscard]] bool is_pivot_row(Index row) const { return pos_of_row_[row] != kNone; }

  /// Divides the reduced column by the pivot and makes it the next column of L.
  void accept(Index pivot_row, double pivot);

  /// Forgets the reduced column.
  void discard();

  /// The finished L, with its rows numbered by position.
  [[nodiscard]] LowerFactor take_lower();
  [[nodiscard]] std::vector<Index> take_row_of_pos() { return std::move(row_of_pos_); }

 private:
  /// The columns [first, end) of L.
  struct Supernode {
    Index first;
    Index end;
    Index entry = kNone;         ///< The first of them that the current solve has reached, if any.
    std::size_t touch_base = 0;  ///< Where the touch orders of its columns start, if it has them.
  };

  void touch(std::span<const Index> rows);
  void apply_supernode(const Supernode& supernode, SparseLists& upper);
  void apply_columns(Index first, Index end, SparseLists& upper);
  [[nodiscard]] bool continues_supernode(Index pivot_row) const;
  [[nodiscard]] std::span<const Index> touch_order(const Supernode& supernode, Index k) const;
  void keep_touch_order(std::span<const Index> rows);
  void close_supernode(const Supernode& supernode);

  LowerFactor lower_;
  std::vector<Supernode> supernodes_;
  std::vector<Index> supernode_of_pos_;
  std::vector<Index> row_of_pos_;
  std::vector<Index> pos_of_row_;

  std::vector<double> x_;                  ///< Zero between solves.
  std::vector<std::uint32_t> touched_in_;  ///< The last solve that touched each row.
  std::uint32_t solves_ = 0;
  std::vector<Index> candidates_;
  std::vector<Index> reached_;  ///< A min-heap of the supernodes still to apply.
  std::vector<double> packed_;
  /// The rows of each column of a supernode in the order in which its solve touched them, which
  /// their shared rows do not keep. Later solves touch rows in this order, and of the rows tied for
  /// the pivot the first touched wins. A column alone in its supernode has its rows in that order.
  std::vector<Index> touch_order_;
  std::vector<std::size_t> touch_starts_;
};

}  // namespace orvex
