#include "orvex/lu/column_solver.h"

#include <algorithm>
#include <array>
#include <functional>
#include <utility>

namespace orvex {
namespace {

/// Eliminates x[0 .. kWidth) from the packed vector x by the columns of a supernode from `first`
/// on, in one sweep. Each entry still receives its updates in the order of the columns.
template <int kWidth>
void eliminate_packed(const LowerFactor& lower, Index first, std::span<double> x) {
  std::array<const double*, kWidth> below;
  std::array<double, kWidth> multipliers;
  for (int c = 0; c < kWidth; ++c) {
    const double* column = lower.column(first + c).values.data();
    multipliers[c] = x[c];
    for (int i = c + 1; i < kWidth; ++i) x[i] -= multipliers[c] * *column++;
    below[c] = column;
  }
  const std::span<double> rest = x.subspan(kWidth);
  for (std::size_t i = 0; i < rest.size(); ++i) {
    double value = rest[i];
    for (int c = 0; c < kWidth; ++c) value -= multipliers[c] * below[c][i];
    rest[i] = value;
  }
}

}  // namespace

ColumnSolver::ColumnSolver(Index m, std::size_t expected_entries)
    : pos_of_row_(m, kNone), x_(m), touched_in_(m) {
  lower_.reserve(m, expected_entries);
  supernodes_.reserve(m);
  supernode_of_pos_.reserve(m);
  row_of_pos_.reserve(m);
  touch_order_.reserve(expected_entries);
}

void ColumnSolver::reduce(SparseSlice column, SparseLists& upper) {
  ++solves_;
  touch(column.indices);
  for (std::size_t k = 0; k < column.size(); ++k) x_[column.indices[k]] = column.values[k];
  // A column of L reaches later positions only, so the heap yields a valid elimination order.
  while (!reached_.empty()) {
    std::pop_heap(reached_.begin(), reached_.end(), std::greater<>());
    Supernode& supernode = supernodes_[reached_.back()];
    reached_.pop_back();
    apply_supernode(supernode, upper);
    supernode.entry = kNone;
  }
}

void ColumnSolver::touch(std::span<const Index> rows) {
  const std::uint32_t solve = solves_;
  for (const Index row : rows) {
    if (touched_in_[row] == solve) continue;
    touched_in_[row] = solve;
    const Index position = pos_of_row_[row];
    if (position == kNone) {
      candidates_.push_back(row);
      continue;
    }
    Index& entry = supernodes_[supernode_of_pos_[position]].entry;
    if (entry == kNone) {
      reached_.push_back(supernode_of_pos_[position]);
      std::push_heap(reached_.begin(), reached_.end(), std::greater<>());
    }
    entry = entry == kNone ? position : std::min(entry, position);
  }
}

void ColumnSolver::apply_supernode(const Supernode& supernode, SparseLists& upper) {
  Index first = supernode.entry;
  while (first < supernode.end && x_[row_of_pos_[first]] == 0) ++first;
  if (first == supernode.end) return;

  const bool alone = supernode.end - supernode.first == 1;
  touch(alone ? lower_.column(first).indices : touch_order(supernode, first));
  if (first + 1 < supernode.end) return apply_columns(first, supernode.end, upper);
  const double multiplier = std::exchange(x_[row_of_pos_[first]], 0.0);
  upper.push(first, multiplier);
  lower_.column(first).subtract_from(x_, multiplier);
}

// The columns share their rows, so x is packed once and then updated without indices.
void ColumnSolver::apply_columns(Index first, Index end, SparseLists& upper) {
  constexpr int kWidth = 4;
  const std::span<const Index> rows = lower_.column(first).indices;
  if (packed_.size() <= rows.size()) packed_.resize(rows.size() + 1);
  const std::span<double> packed = std::span(packed_).first(rows.size() + 1);
  packed[0] = x_[row_of_pos_[first]];
  for (std::size_t i = 0; i < rows.size(); ++i) packed[i + 1] = x_[rows[i]];

  Index k = first;
  for (; end - k >= kWidth; k += kWidth) {
    eliminate_packed<kWidth>(lower_, k, packed.subspan(k - first));
  }
  for (; k < end; ++k) eliminate_packed<1>(lower_, k, packed.subspan(k - first));

  for (k = first; k < end; ++k) {
    x_[row_of_pos_[k]] = 0;
    if (packed[k - first] != 0) upper.push(k, packed[k - first]);
  }
  for (std::size_t i = end - first; i < packed.size(); ++i) x_[rows[i - 1]] = packed[i];
}

void ColumnSolver::accept(Index pivot_row, double pivot) {
  const Index position = lower_.columns();
  x_[pivot_row] = 0;
  std::erase_if(candidates_, [&](Index row) { return x_[row] == 0; });
  if (continues_supernode(pivot_row)) {
    Supernode& supernode = supernodes_.back();
    // Extending reorders the shared rows, so the first column keeps its own order from now on.
    if (supernode.end - supernode.first == 1) {
      supernode.touch_base = touch_starts_.size();
      touch_starts_.push_back(touch_order_.size());
      keep_touch_order(lower_.column(supernode.first).indices);
    }
    lower_.extend_supernode(supernode.first, pivot_row, x_, 1 / pivot);
    ++supernode.end;
    keep_touch_order(candidates_);
  } else {
    if (!supernodes_.empty() && supernodes_.back().end - supernodes_.back().first > 1) {
      close_supernode(supernodes_.back());
    }
    lower_.start_supernode(candidates_, x_, 1 / pivot);
    supernodes_.push_back({position, position + 1});
  }
  supernode_of_pos_.push_back(static_cast<Index>(supernodes_.size() - 1));
  row_of_pos_.push_back(pivot_row);
  pos_of_row_[pivot_row] = position;
  discard();
}

// True if the last column of L has exactly the pivot row and the rows that are nonzero now.
bool ColumnSolver::continues_supernode(Index pivot_row) const {
  if (supernodes_.empty()) return false;
  const std::span<const Index> rows = lower_.column(lower_.columns() - 1).indices;
  return rows.size() == candidates_.size() + 1 &&
         std::all_of(rows.begin(), rows.end(),
                     [&](Index row) { return row == pivot_row || x_[row] != 0; });
}

std::span<const Index> ColumnSolver::touch_order(const Supernode& supernode, Index k) const {
  const std::size_t list = supernode.touch_base + (k - supernode.first);
  return std::span(touch_order_)
      .subspan(touch_starts_[list], touch_starts_[list + 1] - touch_starts_[list]);
}

void ColumnSolver::keep_touch_order(std::span<const Index> rows) {
  touch_order_.insert(touch_order_.end(), rows.begin(), rows.end());
  touch_starts_.push_back(touch_order_.size());
}

// A supernode is applied from the first of its columns that a solve reaches, so once it is
// complete its own pivot rows can leave the touch orders, which then cost what its rows do.
void ColumnSolver::close_supernode(const Supernode& supernode) {
  const Index width = supernode.end - supernode.first;
  std::size_t kept = touch_starts_[supernode.touch_base];
  for (std::size_t list = supernode.touch_base; list < supernode.touch_base + width; ++list) {
    const std::size_t begin = std::exchange(touch_starts_[list], kept);
    for (std::size_t i = begin; i < touch_starts_[list + 1]; ++i) {
      if (pos_of_row_[touch_order_[i]] == kNone) touch_order_[kept++] = touch_order_[i];
    }
  }
  touch_starts_[supernode.touch_base + width] = kept;
  touch_order_.resize(kept);
}

void ColumnSolver::discard() {
  for (const Index row : candidates_) x_[row] = 0;
  candidates_.clear();
}

LowerFactor ColumnSolver::take_lower() {
  lower_.renumber_rows(pos_of_row_);
  return std::move(lower_);
}

}  // namespace orvex
