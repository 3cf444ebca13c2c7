#pragma once

#include <cstddef>

#include "orvex/sparse/index.h"

namespace orvex {

/// The kernels work on strips of this many rows, one cache line, whatever the instruction set.
inline constexpr Index kStrip = 8;

/// The first row of the strip that holds `row`.
constexpr Index strip_start(Index row) { return row & -kStrip; }

/// `rows` rounded up to whole strips.
constexpr Index padded(Index rows) { return strip_start(rows + kStrip - 1); }

/// The indices from `begin` up to, but not including, `end`.
struct Range {
  Index begin = 0;
  Index end = 0;

  [[nodiscard]] Index size() const { return end - begin; }
};

/// A view of the lower triangle of a dense symmetric matrix.
///
/// Columns follow one another. Each runs from the start of the strip that holds its diagonal entry
/// to the end of the last strip, so the kernels never meet a partial or unaligned strip. The slots
/// above the diagonal hold meaningless values and those below row n − 1 hold zeros.
struct DenseFront {
  double* data = nullptr;
  Index n = 0;

  /// The number of doubles that a front of order n occupies.
  [[nodiscard]] static std::size_t storage(Index order) { return offset(order, order); }

  /// `column(j)[i]` is entry (i, j).
  [[nodiscard]] double* column(Index j) const { return data + offset(n, j) - strip_start(j); }

  /// The distance from `column(j)` to the next column of the same strip.
  [[nodiscard]] Index column_stride(Index j) const { return padded(n) - strip_start(j); }

  /// Entry (i, j), for i ≥ j.
  [[nodiscard]] double& operator()(Index i, Index j) const { return column(j)[i]; }

  /// Entry (i, j) or (j, i), whichever is stored.
  [[nodiscard]] double& symmetric(Index i, Index j) const {
    return i >= j ? column(j)[i] : column(i)[j];
  }

  /// Walks along a row, which is cheaper than locating each of its entries.
  struct RowWalk {
    double* entry;
    Index column;
    Index padded_order;

    void advance() { entry += padded_order - strip_start(++column); }
  };

  /// A walk that starts at entry (i, j).
  [[nodiscard]] RowWalk row_from(Index i, Index j) const { return {column(j) + i, j, padded(n)}; }

  /// Where the storage of column j begins; j may be n.
  [[nodiscard]] double* storage_of(Index j) const { return data + offset(n, j); }

 private:
  static std::size_t offset(Index order, Index j) {
    const std::size_t top = strip_start(j);
    return j * (padded(order) - top) + top * (top + kStrip) / 2;
  }
};

/// A view of the columns of L and the blocks of D that one front has eliminated, in pivot order.
struct FrontFactor {
  double* values = nullptr;
  Index nrow = 0;
  Index ncand = 0;  ///< The leading rows that could have been eliminated.
  Index nelim = 0;  ///< Those that were; the other candidates are delayed.

  /// The number of doubles in use.
  [[nodiscard]] std::size_t storage() const { return offset(nelim); }

  /// The number of doubles to provide: the kernels write up to a strip past the end of a column.
  [[nodiscard]] std::size_t capacity() const { return offset(ncand) + kStrip; }

  [[nodiscard]] double* d() const { return values; }

  /// `subdiag()[j]` is nonzero exactly when pivots j and j + 1 form a 2×2 block.
  [[nodiscard]] double* subdiag() const { return values + ncand; }

  /// `column(j)[i]` is L(i, j), for i > j. Inside a 2×2 block it is zero.
  [[nodiscard]] double* column(Index j) const { return below_diagonal(j) - (j + 1); }

  /// The place of L(j + 1, j). Columns follow one another without gaps.
  [[nodiscard]] double* below_diagonal(Index j) const { return values + offset(j); }

 private:
  [[nodiscard]] std::size_t offset(std::size_t j) const {
    return 2 * static_cast<std::size_t>(ncand) + j * nrow - j * (j + 1) / 2;
  }
};

}  // namespace orvex
