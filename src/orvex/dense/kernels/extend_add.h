#pragma once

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
      ORVEX_UNROLL for (Index p = 0; p <= c; ++p) target[p][row] += source[p].entry(first + c);
    }
    // Neighbouring rows mostly stay neighbours, and then move as a strip.
    for (Index i = first + kColumns; i < rows.size;) {
      const Index row = rows[i];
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
    for (; j < columns.end; ++j) add_group<1>(front, block, rows, j);
  }

  static void add_stored(DenseFront front, DenseFront child, const RowMap& rows, Range columns) {
    add(front, StoredBlock{child, child.n - rows.size}, rows, columns);
  }

  static void add_rank_one(DenseFront front, const FrontFactor& child, const RowMap& rows,
                           Range columns) {
    add(front, RankOneBlock{child.below_diagonal(0), child.d()[0]}, rows, columns);
  }
};

}  // namespace orvex::kernels
