#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "orvex/sparse/pattern.h"
#include "orvex/symbolic/supernodes.h"

namespace orvex {

/// The rows of every front, and where the matrix entries and contribution blocks go in it.
///
/// A front lists its own columns and then its outer rows in ascending order; a "local" row is a
/// position in that list. Delayed columns change none of this: the numeric factorization inserts
/// them between the two groups.
class FrontStructure {
 public:
  /// A stored entry of the matrix, seen from the column of P·A·Pᵀ in which it lies.
  struct Entry {
    Index source;  ///< Its position in the values of the matrix.
    Index local_row;
  };

  FrontStructure() = default;
  FrontStructure(const CscPattern& lower, std::span<const Index> perm,
                 std::span<const Supernode> supernodes);

  /// The rows of supernode s beyond its own columns, as permuted indices.
  [[nodiscard]] std::span<const Index> outer_rows(Index s) const { return of(outer_rows_, s); }

  /// The local row in the parent's front of each of `outer_rows(s)`; ascending.
  [[nodiscard]] std::span<const Index> rows_in_parent(Index s) const {
    return of(rows_in_parent_, s);
  }

  /// The entries on and below the diagonal of a permuted column.
  [[nodiscard]] std::span<const Entry> entries(Index column) const {
    return {entries_.data() + entry_starts_[column], entries_.data() + entry_starts_[column + 1]};
  }

 private:
  [[nodiscard]] std::span<const Index> of(const std::vector<Index>& lists, Index s) const {
    return {lists.data() + row_starts_[s], lists.data() + row_starts_[s + 1]};
  }

  void permute_entries(const CscPattern& lower, std::span<const Index> perm);
  [[nodiscard]] std::span<Entry> entries_of(const Supernode& node);
  void collect_outer_rows(std::span<const Supernode> supernodes, Index s,
                          std::vector<Index>& seen_by);
  void localize_rows(std::span<const Supernode> supernodes, Index s, std::vector<Index>& local);

  std::vector<Index> entry_starts_;
  std::vector<Entry> entries_;
  std::vector<std::size_t> row_starts_;
  std::vector<Index> outer_rows_;
  std::vector<Index> rows_in_parent_;
};

}  // namespace orvex
