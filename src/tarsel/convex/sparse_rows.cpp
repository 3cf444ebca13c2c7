/*
 * Builds compressed sparse rows from triplets and multiplies with them. Construction sorts
 * positions rather than entries, then feeds them in row order through `add` and `close_row`, which
 * keep the columns ascending and distinct. The symmetric product relies on that order.
 */
#include "tarsel/convex/sparse_rows.h"

#include <algorithm>
#include <numeric>

#include "tarsel/convex/checked_size.h"

namespace tarsel::convex {
namespace {

/// Sorts the positions in `order` stably by the row or the column of their entries.
std::vector<Index> sorted_by(std::size_t Triplet::*key, std::size_t key_count,
                             std::span<const Triplet> entries, std::span<const Index> order) {
  std::vector<Index> next(key_count + 1);
  // Counting one place higher makes the sums below the start of each key's range: keys 1, 0, 1
  // give starts 0 and 1, and the positions come out as 1, 0, 2.
  for (const Triplet& entry : entries) ++next[entry.*key + 1];
  std::partial_sum(next.begin(), next.end(), next.begin());
  std::vector<Index> sorted(entries.size());
  for (const Index k : order) sorted[next[entries[k].*key]++] = k;
  return sorted;
}

}  // namespace

SparseRows SparseRows::from_triplets(std::span<const Triplet> entries, std::size_t row_count,
                                     std::size_t col_count) {
  require_index_range(std::max({entries.size(), row_count, col_count}));
  std::vector<Index> order(entries.size());
  std::iota(order.begin(), order.end(), 0);
  // The column sort must come first: the stable row sort then keeps columns ascending within each
  // row.
  order = sorted_by(&Triplet::col, col_count, entries, order);
  order = sorted_by(&Triplet::row, row_count, entries, order);
  SparseRows matrix;
  matrix.starts.reserve(row_count + 1);
  matrix.cols.reserve(order.size());
  matrix.values.reserve(order.size());
  auto next = order.begin();
  for (std::size_t row = 0; row < row_count; ++row) {
    for (; next != order.end() && entries[*next].row == row; ++next) {
      matrix.add(entries[*next].col, entries[*next].value);
    }
    matrix.close_row();
  }
  return matrix;
}

SparseRows SparseRows::lower_triangle(std::span<const Triplet> entries, std::size_t order) {
  std::vector<Triplet> lower(entries.begin(), entries.end());
  for (Triplet& entry : lower) {
    if (entry.row < entry.col) std::swap(entry.row, entry.col);
  }
  return from_triplets(lower, order, order);
}

void SparseRows::add(std::size_t col, double value) {
  // Without this test, a row that starts in the column where the previous one ended would be added
  // to that previous row.
  const bool row_has_entries = cols.size() > static_cast<std::size_t>(starts.back());
  if (row_has_entries && cols.back() == static_cast<Index>(col)) {
    values.back() += value;
    return;
  }
  cols.push_back(static_cast<Index>(col));
  values.push_back(value);
}

void SparseRows::add_row(const SparseRows& other, std::size_t row) {
  for (Index k = other.starts[row]; k < other.starts[row + 1]; ++k) {
    add(other.cols[k], other.values[k]);
  }
}

double SparseRows::row_dot(std::size_t row, ConstSlice x) const {
  double sum = 0.0;
  for (Index k = starts[row]; k < starts[row + 1]; ++k) sum += values[k] * x[cols[k]];
  return sum;
}

void SparseRows::multiply_both_ways(ConstSlice x, ConstSlice y, Slice Mx, Slice Mty) const {
  // `Mty` is gathered across rows and must start at 0, whereas each entry of `Mx` is assigned
  // once.
  std::ranges::fill(Mty, 0.0);
  for (std::size_t row = 0; row < row_count(); ++row) {
    const double y_row = y[row];
    double sum = 0.0;
    for (Index k = starts[row]; k < starts[row + 1]; ++k) {
      sum += values[k] * x[cols[k]];
      Mty[cols[k]] += values[k] * y_row;
    }
    Mx[row] = sum;
  }
}

void SparseRows::multiply_symmetric(ConstSlice x, Slice y) const {
  // A row scatters only into earlier rows, so y needs no clearing first.
  for (std::size_t row = 0; row < row_count(); ++row) {
    const double x_row = x[row];
    const Index begin = starts[row];
    Index end = starts[row + 1];
    double sum = 0.0;
    // Ascending columns put the diagonal last. It is taken out of the loop, which would count it
    // twice. For the rows (0) and (2, 3) with x = (1, 1), the second gives 3 + 2 = 5 and adds 2 to
    // y[0].
    if (end > begin && cols[end - 1] == static_cast<Index>(row)) sum = values[--end] * x_row;
    for (Index k = begin; k < end; ++k) {
      sum += values[k] * x[cols[k]];
      y[cols[k]] += values[k] * x_row;
    }
    // Later rows still read x after this write, so y must not share its storage.
    y[row] = sum;
  }
}

}  // namespace tarsel::convex
