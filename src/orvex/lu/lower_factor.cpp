/*
 * Grows L column by column, keeping one row list for each supernode, and solves with L and its
 * transpose. A new column either brings its own rows or reuses the tail of the last list, and its
 * values are read from x in the order of that tail. The solves use row numbers as positions in w,
 * so the rows must be renumbered before them.
 */
#include "orvex/lu/lower_factor.h"

#include <algorithm>
#include <utility>

namespace orvex {

void LowerFactor::reserve(Index m, std::size_t entries) {
  row_starts_.reserve(m);
  value_starts_.reserve(m + std::size_t{1});
  rows_.reserve(entries);
  values_.reserve(entries);
}

void LowerFactor::start_supernode(std::span<const Index> rows, std::span<const double> x,
                                  double scale) {
  const std::size_t row_start = rows_.size();
  for (const Index row : rows) rows_.push_back(row);
  append_column(row_start, x, scale);
}

void LowerFactor::extend_supernode(Index first, Index pivot_row, std::span<const double> x,
                                   double scale) {
  // The pivot row moves to the front of the shared tail, in every column of the supernode.
  const std::span<Index> tail = std::span(rows_).subspan(row_starts_.back());
  const std::size_t place = std::find(tail.begin(), tail.end(), pivot_row) - tail.begin();
  std::swap(tail.front(), tail[place]);
  // The values of each column end with those of the shared tail, so counting back from its end
  // finds the same rows in all of them. The pivot row must be in the tail.
  for (Index k = first; k < columns(); ++k) {
    double* const values = values_.data() + value_starts_[k + 1] - tail.size();
    std::swap(values[0], values[place]);
  }
  // With the tail {4, 7, 9} and pivot row 9, the swap gives {9, 7, 4} and the new column starts
  // one later, at {7, 4}.
  append_column(row_starts_.back() + 1, x, scale);
}

void LowerFactor::append_column(std::size_t row_start, std::span<const double> x, double scale) {
  for (const Index row : std::span(rows_).subspan(row_start)) values_.push_back(x[row] * scale);
  row_starts_.push_back(row_start);
  value_starts_.push_back(values_.size());
}

void LowerFactor::renumber_rows(std::span<const Index> new_rows) {
  for (Index& row : rows_) row = new_rows[row];
}

void LowerFactor::solve(std::span<double> w) const {
  for (Index k = 0; k < columns(); ++k) {
    if (w[k] != 0) column(k).subtract_from(w, w[k]);
  }
}

void LowerFactor::solve_transposed(std::span<double> w) const {
  for (Index k = columns() - 1; k >= 0; --k) w[k] -= column(k).dot(w);
}

}  // namespace orvex
