/*
 * Keeps an upper triangular matrix by rows, with the pivots apart, and solves with it in both
 * directions. Rows share two arrays, each with its own start, length and capacity, and are sorted
 * by column number, while `order_` alone says what comes first in the triangle. `replace`
 * therefore renumbers nothing: it rotates `order_` and edits rows through `set`, which calls
 * `enlarge` when a row is full.
 */
#include "orvex/lu/upper_factor.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>

namespace orvex {
namespace {

/// Ignores NaN.
double largest_magnitude(std::span<const double> values, double at_least) {
  for (const double value : values) at_least = std::max(at_least, std::abs(value));
  return at_least;
}

}  // namespace

UpperFactor::UpperFactor(std::vector<double> pivots, const SparseLists& columns)
    : pivots_(std::move(pivots)), rows_(pivots_.size()), order_(pivots_.size()) {
  // The first pass only counts, which sizes each row exactly; the second writes by ascending `j`,
  // so each row comes out sorted, as the binary search in `set` requires.
  for (Index j = 0; j < columns.size(); ++j) {
    for (const Index p : columns[j].indices) ++rows_[p].capacity;
  }
  std::size_t total = 0;
  for (Row& row : rows_) row.start = std::exchange(total, total + row.capacity);
  columns_.resize(total);
  values_.resize(total);
  for (Index j = 0; j < columns.size(); ++j) {
    const SparseSlice column = columns[j];
    for (std::size_t k = 0; k < column.size(); ++k) {
      Row& row = rows_[column.indices[k]];
      const std::size_t place = row.start + row.length++;
      columns_[place] = j;
      values_[place] = column.values[k];
    }
  }
  std::iota(order_.begin(), order_.end(), 0);
  // Starting from the smallest normal number keeps `initial_max_` positive even for a zero matrix,
  // since `is_stable_update` divides by it.
  initial_max_ = largest_magnitude(pivots_, std::numeric_limits<double>::min());
  initial_max_ = largest_magnitude(values_, initial_max_);
}

bool UpperFactor::has_usable_pivot(Index p) const {
  return pivots_[p] != 0 && std::isfinite(pivots_[p]);
}

Result<void> UpperFactor::solve(std::span<double> w) const {
  // Row `p` refers only to columns later in `order_`, whose unknowns the backward walk has already
  // solved.
  for (auto next = order_.rbegin(); next != order_.rend(); ++next) {
    const Index p = *next;
    if (!has_usable_pivot(p)) return failure(SingularBasis{static_cast<std::size_t>(p)});
    w[p] = (w[p] - row(p).dot(w)) / pivots_[p];
  }
  return {};
}

Result<void> UpperFactor::solve_transposed(std::span<double> w) const {
  for (const Index p : order_) {
    if (!has_usable_pivot(p)) return failure(SingularBasis{static_cast<std::size_t>(p)});
    w[p] /= pivots_[p];
    if (w[p] != 0) row(p).subtract_from(w, w[p]);
  }
  return {};
}

void UpperFactor::replace(Index from, Index to, std::span<const double> new_row,
                          std::span<const double> new_column) {
  const Index t = order_[from];
  // With `order_` {0, 1, 2, 3}, `from` 1 and `to` 3 this gives {0, 2, 3, 1}: `t` lands at index
  // `to`, and only the rows now before it may hold entries in column `t`.
  std::rotate(order_.begin() + from, order_.begin() + from + 1, order_.begin() + to + 1);
  // A zero in `new_column` removes what the leaving column had in that row.
  for (const Index p : std::span(order_).first(to)) set(p, t, new_column[p]);
  pivots_[t] = new_row[t];
  rows_[t].length = 0;
  for (Index j = 0; j < std::ssize(new_row); ++j) {
    if (j != t && new_row[j] != 0) set(t, j, new_row[j]);
  }
}

void UpperFactor::set(Index p, Index column, double value) {
  const std::span<const Index> present = row(p).indices;
  const auto place = std::lower_bound(present.begin(), present.end(), column) - present.begin();
  const bool stored = place < std::ssize(present) && present[place] == column;
  if (!stored && value == 0) return;

  Row& target = rows_[p];
  if (!stored && target.length == target.capacity) enlarge(target);
  Index* const columns = columns_.data() + target.start;
  double* const values = values_.data() + target.start;
  if (value == 0) {
    std::shift_left(columns + place, columns + target.length, 1);
    std::shift_left(values + place, values + target.length, 1);
    --target.length;
    return;
  }
  if (!stored) {
    ++target.length;
    std::shift_right(columns + place, columns + target.length, 1);
    std::shift_right(values + place, values + target.length, 1);
  }
  columns[place] = column;
  values[place] = value;
}

// The old place is abandoned until the factor is rebuilt. Capacity stops at the matrix dimension,
// which a row stored without its pivot cannot exceed.
void UpperFactor::enlarge(Row& row) {
  constexpr std::size_t kSmallestCapacity = 4;
  const std::size_t start = columns_.size();
  const std::size_t doubled = std::max(2 * static_cast<std::size_t>(row.length), kSmallestCapacity);
  row.capacity = static_cast<Index>(std::min(doubled, rows_.size()));
  columns_.resize(start + row.capacity);
  values_.resize(start + row.capacity);
  std::copy_n(columns_.data() + row.start, row.length, columns_.data() + start);
  std::copy_n(values_.data() + row.start, row.length, values_.data() + start);
  row.start = start;
}

}  // namespace orvex
