#pragma once

#include "orvex/dense/kernels/strip.h"

namespace orvex::kernels {

/// Adds a contribution block to a front, in groups of columns that share one pass over the row map.
template <class Isa>
struct ExtendAdd {
  using Lanes = Strip<Isa>;

  static constexpr Index kGroup = 4;

  template <Index kColumns>
  [[gnu::always_inline]] static void add_group(DenseFront front, DenseFront child, RowMap rows,
                                               Index first) {
    const Index skipped = child.n - rows.size;
    const double* source[kColumns];
    double* target[kColumns];
    ORVEX_UNROLL for (Index c = 0; c < kColumns; ++c) {
      const Index row = rows[first + c];
      source[c] = child.column(skipped + first + c) + skipped;
      target[c] = front.column(row);
      ORVEX_UNROLL for (Index p = 0; p <= c; ++p) target[p][row] += source[p][first + c];
    }
    // Neighbouring rows mostly stay neighbours, and then move as a strip.
    for (Index i = first + kColumns; i < rows.size;) {
      const Index row = rows[i];
      if (i + kStrip <= rows.size && rows[i + kStrip - 1] == row + kStrip - 1) {
        ORVEX_UNROLL for (Index c = 0; c < kColumns; ++c) {
          (Lanes::load(target[c] + row) + Lanes::load(source[c] + i)).store(target[c] + row);
        }
        i += kStrip;
      } else {
        ORVEX_UNROLL for (Index c = 0; c < kColumns; ++c) target[c][row] += source[c][i];
        ++i;
      }
    }
  }

  static void add(DenseFront front, DenseFront child, const RowMap& rows, Range columns) {
    Index j = columns.begin;
    for (; j + kGroup <= columns.end; j += kGroup) add_group<kGroup>(front, child, rows, j);
    for (; j < columns.end; ++j) add_group<1>(front, child, rows, j);
  }
};

}  // namespace orvex::kernels
