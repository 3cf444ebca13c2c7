/*
 * Subtracts eliminated steps from a front's columns, from one column, or from a copy of one row,
 * all through the same tile kernel. The block update cuts the columns at strip boundaries, covers
 * each part with groups of tile width and then narrower ones, and sweeps every group downwards
 * tile by tile. Each tile is loaded once, receives all steps in ascending order and is stored
 * once, so its values do not depend on the tile shape. The column update also reports the largest
 * magnitude left below the diagonal.
 */
#pragma once

#include "orvex/dense/kernels/strip.h"

namespace orvex::kernels {

/// The update F ← F − L·Wᵀ on tiles of `Isa::kTileStrips` strips by `Isa::kTileColumns` columns.
template <class Isa, bool kFused>
struct SchurUpdate {
  using Lanes = Strip<Isa>;

  /// A single column is updated this many strips at a time, to hide the latency of each step.
  static constexpr int kColumnStrips = std::max(1, 4 / Lanes::kParts);

  template <int kStrips, int kColumns>
  [[gnu::always_inline]] static void subtract_single(Lanes (&sums)[kColumns][kStrips],
                                                     const double* l, std::size_t next_strip,
                                                     const double* w) {
    ORVEX_UNROLL for (int c = 0; c < kColumns; ++c) {
      ORVEX_UNROLL for (int s = 0; s < kStrips; ++s) {
        const Lanes only = Lanes::load(l + s * next_strip);
        // w[c] is the lane of column c within one packed strip, so the columns of a tile must all
        // lie in the same strip.
        sums[c][s] = kFused ? sums[c][s].fused_minus(only, w[c]) : sums[c][s] - only * w[c];
      }
    }
  }

  template <int kStrips, int kColumns>
  [[gnu::always_inline]] static void subtract_pair(Lanes (&sums)[kColumns][kStrips],
                                                   const double* l, std::size_t next_strip,
                                                   const double* w) {
    ORVEX_UNROLL for (int c = 0; c < kColumns; ++c) {
      ORVEX_UNROLL for (int s = 0; s < kStrips; ++s) {
        const Lanes first = Lanes::load(l + s * next_strip);
        const Lanes second = Lanes::load(l + s * next_strip + kStrip);
        // The two products are added before the subtraction, which fixes the rounding of a 2×2
        // step. The second step sits kStrip doubles after the first in both operands.
        sums[c][s] = sums[c][s] - (first * w[c] + second * w[c + kStrip]);
      }
    }
  }

  /// The one kernel: holds a tile in registers while it receives all the steps. `tall` and `wide`
  /// point to step 0 of the tile's first row and first column in the packed operands.
  template <int kStrips, int kColumns>
  [[gnu::always_inline]] static void update_tile(double* tile, std::size_t stride,
                                                 const double* tall, const double* wide,
                                                 const PackedPanel& panel, Range steps) {
    const std::size_t next_strip = panel.depth * kStrip;
    const std::uint8_t* opens_pair = panel.opens_pair;
    Lanes sums[kColumns][kStrips];
    ORVEX_UNROLL for (int c = 0; c < kColumns; ++c) {
      ORVEX_UNROLL for (int s = 0; s < kStrips; ++s) {
        sums[c][s] = Lanes::load(tile + c * stride + s * kStrip);
      }
    }
    // With one loop and a branch, the compiler would form all products ahead of it and spill them.
    for (std::ptrdiff_t t = steps.begin; t < steps.end;) {
      // When fused, the flags are ignored and the halves of a pair are subtracted as two single
      // steps.
      for (; t < steps.end && (kFused || !opens_pair[t]); ++t) {
        subtract_single(sums, tall + t * kStrip, next_strip, wide + t * kStrip);
      }
      // Without fusing, flags 0, 1, 0, 0 give a single step 0, the pair 1 and 2, and a single step
      // 3. The flag of a pair's second step is never looked at, and a range that ended between the
      // two would make this read a step beyond it.
      for (; t < steps.end && !kFused && opens_pair[t]; t += 2) {
        subtract_pair(sums, tall + t * kStrip, next_strip, wide + t * kStrip);
      }
    }
    ORVEX_UNROLL for (int c = 0; c < kColumns; ++c) {
      ORVEX_UNROLL for (int s = 0; s < kStrips; ++s) {
        sums[c][s].store(tile + c * stride + s * kStrip);
      }
    }
  }

  template <int kStrips, int kColumns>
  [[gnu::always_inline]] static void prefetch_tile(const double* tile, std::size_t stride) {
    ORVEX_UNROLL for (int c = 0; c < kColumns; ++c) {
      ORVEX_UNROLL for (int s = 0; s < kStrips; ++s) {
        // The 1 announces a write. Below the last tile the address may lie outside the column,
        // which a prefetch tolerates because it never faults.
        __builtin_prefetch(tile + c * stride + s * kStrip, 1);
      }
    }
  }

  /// Runs tiles down `kColumns` adjacent columns.
  template <int kColumns>
  [[gnu::always_inline]] static void sweep(double* column, std::size_t stride, const double* tall,
                                           const double* wide, const PackedPanel& panel, Range rows,
                                           Range steps) {
    // A single column keeps four registers of sums in flight: four strips with one register each,
    // two with two, or one with four.
    constexpr int kStrips = kColumns == 1 ? kColumnStrips : Isa::kTileStrips;
    Index i = rows.begin;
    for (; i + kStrips * kStrip <= rows.end; i += kStrips * kStrip) {
      if constexpr (kColumns > 1) {
        prefetch_tile<kStrips, kColumns>(column + i + kStrips * kStrip, stride);
      }
      // The rows begin on a strip boundary, so i · depth is where the packed strip of row i
      // starts; with depth 32, row 16 is at 512.
      update_tile<kStrips, kColumns>(column + i, stride, tall + i * panel.depth, wide, panel,
                                     steps);
    }
    // Takes the strips that do not fill a tall tile, one at a time.
    for (; kStrips > 1 && i < rows.end; i += kStrip) {
      update_tile<1, kColumns>(column + i, stride, tall + i * panel.depth, wide, panel, steps);
    }
  }

  /// Covers columns of one strip with groups of `kColumns`, and the rest with narrower groups.
  template <int kColumns>
  static void cover(DenseFront front, const PackedPanel& panel, Range columns, Range rows,
                    Range steps) {
    Index j = columns.begin;
    for (; j + kColumns <= columns.end; j += kColumns) {
      sweep<kColumns>(front.column(j), front.column_stride(j), panel.l, panel.w + panel.offset(j),
                      panel, rows, steps);
    }
    if constexpr (kColumns > 1) {
      // Halving ends at width 1, so any remainder is covered: 7 columns under a width of 8 become
      // groups of 4, 2 and 1.
      if (j < columns.end) cover<kColumns / 2>(front, panel, {j, columns.end}, rows, steps);
    }
  }

  static void block(DenseFront front, const PackedPanel& panel, Range columns, Range rows,
                    Range steps) {
    // The stride between columns is constant only within a strip, so columns 5 to 17 are handled
    // as 5 to 7, 8 to 15 and 16 to 17. Each part starts no higher than its own strip, as nothing
    // above that is stored.
    for (Index j = columns.begin; j < columns.end; j = strip_start(j) + kStrip) {
      const Index top = strip_start(j);
      cover<Isa::kTileColumns>(front, panel, {j, std::min(top + kStrip, columns.end)},
                               {std::max(top, rows.begin), rows.end}, steps);
    }
  }

  static double column(DenseFront front, const PackedPanel& panel, Index j, Range steps) {
    // Without steps the sweep would only load and store the column unchanged, but the magnitude is
    // still needed.
    if (steps.size() > 0) {
      sweep<1>(front.column(j), 0, panel.l, panel.w + panel.offset(j), panel,
               {strip_start(j), padded(front.n)}, steps);
    }
    return largest_magnitude(front, j, j + 1);
  }

  static void row(double* copy, const PackedPanel& panel, Index i, Range columns, Range steps) {
    // L·D·Lᵀ is symmetric, so the operands can trade places: W supplies the strips along the row
    // and L the single factors of row i. The copy is indexed by column, and the column range must
    // consist of whole strips.
    sweep<1>(copy, 0, panel.w, panel.l + panel.offset(i), panel, columns, steps);
  }

  static double largest_magnitude(DenseFront front, Index j, Index first_row) {
    // The last column has nothing below its diagonal, and the first load would otherwise go past
    // the requested rows.
    if (first_row >= front.n) return 0.0;
    const double* entries = front.column(j);
    Index i = strip_start(first_row);
    Lanes largest{};
    // For first_row = 11 the strip starts at row 8 and its first three lanes are cleared, because
    // they may hold the diagonal or meaningless slots. The padding after row n − 1 is zero and
    // cannot raise the result.
    largest.raise_to_magnitudes(Lanes::load(entries + i).without_first(first_row - i));
    for (i += kStrip; i < front.n; i += kStrip) {
      largest.raise_to_magnitudes(Lanes::load(entries + i));
    }
    return largest.largest();
  }
};

}  // namespace orvex::kernels
