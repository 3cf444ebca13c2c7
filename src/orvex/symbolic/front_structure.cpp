/*
 * Lays out the fronts of the supernodes. The matrix entries are first sorted by permuted column;
 * then each supernode in turn gathers the rows below its own columns and translates its entries
 * and its children's rows into positions within its front. Children must precede their parents,
 * whose rows are built from theirs.
 */
#include "orvex/symbolic/front_structure.h"

#include <algorithm>
#include <utility>

#include "base/check.h"

namespace orvex {

FrontStructure::FrontStructure(const CscPattern& lower, std::span<const Index> perm,
                               std::span<const Supernode> supernodes)
    : row_starts_(supernodes.size() + 1) {
  permute_entries(lower, perm);
  for (std::size_t s = 0; s < supernodes.size(); ++s) {
    row_starts_[s + 1] = row_starts_[s] + supernodes[s].outer_rows();
  }
  // Reserved in full because `collect_outer_rows` appends here while it reads the children's rows
  // from the same array; a reallocation would invalidate views of them.
  outer_rows_.reserve(row_starts_.back());
  rows_in_parent_.resize(row_starts_.back());
  std::vector<Index> seen_by(lower.n, kNone);
  std::vector<Index> local(lower.n);
  for (Index s = 0; s < std::ssize(supernodes); ++s) {
    collect_outer_rows(supernodes, s, seen_by);
    localize_rows(supernodes, s, local);
  }
}

/// Sorts the entries by permuted column. Their rows stay global until `localize_rows`.
void FrontStructure::permute_entries(const CscPattern& lower, std::span<const Index> perm) {
  const std::vector<Index> inv_perm = inverse_permutation(perm);
  const auto for_each_entry = [&](auto visit) {
    for (Index j = 0; j < lower.n; ++j) {
      const Index moved_j = inv_perm[j];
      for (Index k = lower.col_ptr[j], end = lower.col_ptr[j + 1]; k < end; ++k) {
        const Index moved_i = inv_perm[lower.row_idx[k]];
        // Keeps the entry in the lower triangle: one whose row moves to 2 and column to 5 is filed
        // under column 2 with row 5. `k` remembers its place in the input.
        visit(std::min(moved_i, moved_j), Entry{k, std::max(moved_i, moved_j)});
      }
    }
  };
  entry_starts_.resize(lower.col_ptr.size());
  for_each_entry([&](Index column, Entry) { ++entry_starts_[column + 1]; });
  std::vector<Index> next = starts_from_counts(entry_starts_);
  entries_.resize(lower.nnz());
  for_each_entry([&](Index column, Entry entry) { entries_[next[column]++] = entry; });
}

std::span<FrontStructure::Entry> FrontStructure::entries_of(const Supernode& node) {
  // One range suffices, as the columns of a supernode are consecutive.
  return {entries_.data() + entry_starts_[node.first], entries_.data() + entry_starts_[node.end()]};
}

void FrontStructure::collect_outer_rows(std::span<const Supernode> supernodes, Index s,
                                        std::vector<Index>& seen_by) {
  const Supernode& node = supernodes[s];
  const auto include = [&](Index row) {
    // Rows before `node.end()` are the node's own columns. Stamping a row with `s` drops
    // duplicates without clearing `seen_by` between supernodes.
    if (row < node.end() || std::exchange(seen_by[row], s) == s) return;
    base::check(outer_rows_.size() < row_starts_[s + 1], "a front exceeds its column count");
    outer_rows_.push_back(row);
  };
  for (const Index child : Children(supernodes, node)) {
    for (const Index row : outer_rows(child)) include(row);
  }
  for (const Entry& entry : entries_of(node)) include(entry.local_row);
  base::check(outer_rows_.size() == row_starts_[s + 1], "a front falls short of its column count");
  // The check above ensures that the tail being sorted is exactly this node's rows.
  std::sort(outer_rows_.end() - node.outer_rows(), outer_rows_.end());
}

void FrontStructure::localize_rows(std::span<const Supernode> supernodes, Index s,
                                   std::vector<Index>& local) {
  const Supernode& node = supernodes[s];
  Index position = 0;
  // Own columns come first, then the outer rows in ascending order: columns 4 and 5 with outer
  // rows 7 and 9 get positions 0 to 3.
  for (Index j = node.first; j < node.end(); ++j) local[j] = position++;
  for (const Index row : outer_rows(s)) local[row] = position++;

  // Overwrites the global row, so `collect_outer_rows` must have read it before, and this may run
  // only once per supernode.
  for (Entry& entry : entries_of(node)) entry.local_row = local[entry.local_row];
  for (const Index child : Children(supernodes, node)) {
    for (std::size_t k = row_starts_[child]; k < row_starts_[child + 1]; ++k) {
      rows_in_parent_[k] = local[outer_rows_[k]];
    }
  }
}

}  // namespace orvex
