#pragma once

#include <span>
#include <vector>

#include "orvex/sparse/index.h"

namespace orvex {

/// A square sparsity pattern in compressed columns.
struct CscPattern {
  Index n = 0;
  std::vector<Index> col_ptr{0};  ///< Column j is `row_idx[col_ptr[j] .. col_ptr[j + 1])`.
  std::vector<Index> row_idx;

  [[nodiscard]] Index nnz() const { return col_ptr[n]; }

  [[nodiscard]] std::span<const Index> column(Index j) const {
    return {row_idx.data() + col_ptr[j], row_idx.data() + col_ptr[j + 1]};
  }

  bool operator==(const CscPattern&) const = default;
};

/// A pattern that holds both triangles of a symmetric matrix, rows ascending in every column.
using SymmetricPattern = CscPattern;

/// Turns counts stored at `starts[1..]` into the start of every bucket, and returns a copy of the
/// starts to serve as insertion cursors: the middle step of a counting sort.
[[nodiscard]] std::vector<Index> starts_from_counts(std::vector<Index>& starts);

/// The inverse of a permutation of 0..n−1.
[[nodiscard]] std::vector<Index> inverse_permutation(std::span<const Index> perm);

}  // namespace orvex
