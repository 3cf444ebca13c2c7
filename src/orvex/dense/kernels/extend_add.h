/*
 * Scatters the lower triangle of a child's contribution block into its parent front, either adding
 * to what is there or overwriting whole columns. The block is read through a small column
 * interface, so stored blocks and rank-one blocks computed on the fly share the adding code. Each
 * group of columns first handles its own small triangle entry by entry, then walks the remaining
 * rows once, by strips where the row map is contiguous. Column ranges count columns of the block,
 * and the row map turns them into columns of the front.
 */
#pragma once

#include <algorithm>

#include "orvex/dense/kernels/strip.h"

namespace orvex::kernels {

/// Adds a contribution block to a front, in groups of columns that share one pass over the row map.
template <class Isa>
struct ExtendAdd {
  using Lanes = Strip<Isa>;

  static constexpr Index kGroup = 4;

  /// The block in the last rows of a front.
  struct StoredBlock {
    struct Column {
      const double* entries;

      [[gnu::always_inline]] double entry(Index i) const { return entries[i]; }
      [[gnu::always_inline]] Lanes strip(Index i) const { return Lanes::load(entries + i); }
    };

    DenseFront front;
    Index skipped;

    // Both shifts are needed: the first picks the child's column, the second makes index 0 mean
    // the block's first row instead of the child's.
    [[gnu::always_inline]] Column column(Index j) const {
      return {front.column(skipped + j) + skipped};
    }
  };

  /// The block −l·d·lᵀ, rounded as the update of a front would round it.
  struct RankOneBlock {
    struct Column {
      const double* l;
      double factor;

      [[gnu::always_inline]] double entry(Index i) const { return l[i] * factor; }
      [[gnu::always_inline]] Lanes strip(Index i) const { return Lanes::load(l + i) * factor; }
    };

    const double* l;
    double d;

    // The factor is −(l[j]·d), the negated W entry, so adding l[i] times it matches subtracting
    // l·w. With l = (2, 3) and d = 5, column 0 holds −20 and −30, and column 1 holds −45 on the
    // diagonal.
    [[gnu::always_inline]] Column column(Index j) const { return {l, -(l[j] * d)}; }
  };

  template <Index kColumns, class Block>
  [[gnu::always_inline]] static void add_group(DenseFront front, Block block, RowMap rows,
                                               Index first) {
    typename Block::Column source[kColumns];
    double* target[kColumns];
    ORVEX_UNROLL for (Index c = 0; c < kColumns; ++c) {
      const Index row = rows[first + c];
      source[c] = block.column(first + c);
      target[c] = front.column(row);
      // Block row first + c meets only columns 0 to c of the group in the lower triangle. Their
      // targets are already set, because p never exceeds c.
      ORVEX_UNROLL for (Index p = 0; p <= c; ++p) target[p][row] += source[p].entry(first + c);
    }
    // Neighbouring rows mostly stay neighbours, and then move as a strip.
    for (Index i = first + kColumns; i < rows.size;) {
      const Index row = rows[i];
      // The mapped rows ascend without repeats, so if the eighth is exactly 7 further on, the six
      // between are consecutive too. The size test comes first and keeps the lookup inside the
      // map.
      if (i + kStrip <= rows.size && rows[i + kStrip - 1] == row + kStrip - 1) {
        ORVEX_UNROLL for (Index c = 0; c < kColumns; ++c) {
          (Lanes::load(target[c] + row) + source[c].strip(i)).store(target[c] + row);
        }
        i += kStrip;
      } else {
        ORVEX_UNROLL for (Index c = 0; c < kColumns; ++c) target[c][row] += source[c].entry(i);
        ++i;
      }
    }
  }

  template <class Block>
  [[gnu::always_inline]] static void add(DenseFront front, Block block, RowMap rows,
                                         Range columns) {
    Index j = columns.begin;
    for (; j + kGroup <= columns.end; j += kGroup) add_group<kGroup>(front, block, rows, j);
    // The up to three columns left over go one at a time.
    for (; j < columns.end; ++j) add_group<1>(front, block, rows, j);
  }

  /// Writes the entries of a group of columns plus zero, which is what adding them onto zeros
  /// gives, and zeros in the other rows of those columns of the front.
  template <Index kColumns>
  [[gnu::always_inline]] static void copy_group(DenseFront front, StoredBlock block, RowMap rows,
                                                Index first) {
    typename StoredBlock::Column source[kColumns];
    double* target[kColumns];
    const Index last = rows[first + kColumns - 1];
    ORVEX_UNROLL for (Index c = 0; c < kColumns; ++c) {
      const Index row = rows[first + c];
      source[c] = block.column(first + c);
      target[c] = front.column(row);
      // Clears from the start of the column's storage, slots above the diagonal included, through
      // the group's last row. The triangle is then written over these zeros.
      std::fill(front.storage_of(row), target[c] + last + 1, 0.0);
    }
    ORVEX_UNROLL for (Index c = 0; c < kColumns; ++c) {
      const Index row = rows[first + c];
      ORVEX_UNROLL for (Index p = 0; p <= c; ++p) {
        // Adding 0.0 turns −0.0 into +0.0, as adding onto a zeroed front would; a plain copy would
        // keep the sign.
        target[p][row] = source[p].entry(first + c) + 0.0;
      }
    }
    const Lanes zero{};
    // All rows before next are final in every column of the group. If the group maps to rows 2, 3,
    // 5, 6 and the following block row to 9, next starts at 7, rows 7 and 8 are zeroed, and next
    // becomes 10 after the copy.
    Index next = last + 1;
    for (Index i = first + kColumns; i < rows.size;) {
      const Index row = rows[i];
      for (; next < row; ++next) {
        ORVEX_UNROLL for (Index c = 0; c < kColumns; ++c) target[c][next] = 0.0;
      }
      if (i + kStrip <= rows.size && rows[i + kStrip - 1] == row + kStrip - 1) {
        ORVEX_UNROLL for (Index c = 0; c < kColumns; ++c) {
          (source[c].strip(i) + zero).store(target[c] + row);
        }
        i += kStrip;
        next = row + kStrip;
      } else {
        ORVEX_UNROLL for (Index c = 0; c < kColumns; ++c) target[c][row] = source[c].entry(i) + 0.0;
        ++i;
        next = row + 1;
      }
    }
    ORVEX_UNROLL for (Index c = 0; c < kColumns; ++c) {
      // Reaches past row n − 1 to the end of the last strip, since the kernels rely on zeros in
      // the padding.
      std::fill(target[c] + next, target[c] + padded(front.n), 0.0);
    }
  }

  static void add_stored(DenseFront front, DenseFront child, const RowMap& rows, Range columns) {
    // The block is the trailing part of the child, so the rows ahead of it number child.n −
    // rows.size.
    add(front, StoredBlock{child, child.n - rows.size}, rows, columns);
  }

  static void copy_stored(DenseFront front, DenseFront child, const RowMap& rows, Range columns) {
    const StoredBlock block{child, child.n - rows.size};
    Index j = columns.begin;
    for (; j + kGroup <= columns.end; j += kGroup) copy_group<kGroup>(front, block, rows, j);
    for (; j < columns.end; ++j) copy_group<1>(front, block, rows, j);
  }

  static void add_rank_one(DenseFront front, const FrontFactor& child, const RowMap& rows,
                           Range columns) {
    // The first entry below the diagonal of the child's only column belongs to row 1, which is row
    // 0 of the block.
    add(front, RankOneBlock{child.below_diagonal(0), child.d()[0]}, rows, columns);
  }
};

}  // namespace orvex::kernels
