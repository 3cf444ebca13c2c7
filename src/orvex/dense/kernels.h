#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "orvex/dense/front.h"
#include "orvex/dense/pivot_block.h"

namespace orvex {

/// Eliminated columns whose update F ← F − L·Wᵀ, with W = L·D, is still to be applied. Each column
/// is a "step". L and W are packed strip by strip, so that a strip's steps are contiguous.
struct PackedPanel {
  double* l = nullptr;
  double* w = nullptr;
  std::uint8_t* opens_pair = nullptr;  ///< Per step: it forms a 2×2 pivot with the next one.
  std::size_t depth = 0;               ///< The steps for which there is room.

  /// The place of a row's first step in `l` and `w`; each further step is `kStrip` on.
  [[nodiscard]] std::size_t offset(Index row) const {
    return strip_start(row) * depth + (row - strip_start(row));
  }
};

/// The ascending rows of a front that the rows of a contribution block go to: those listed in
/// `local`, but moved past `gap` rows that were inserted at `gap_start`.
struct RowMap {
  const Index* local = nullptr;
  Index size = 0;
  Index gap_start = 0;
  Index gap = 0;

  [[nodiscard]] Index past_gap(Index row) const { return row + (row >= gap_start ? gap : 0); }
  Index operator[](Index i) const { return past_gap(local[i]); }
};

/// The arithmetic of the factorization and the solves, compiled for one instruction set.
///
/// All sets give the same values, because each entry receives its steps one at a time in ascending
/// order, and sums are always split over the eight lanes of a strip. Without fusing, a 1×1 step is
/// f − l·w and a 2×2 step is f − (l₀·w₀ + l₁·w₁); with it, every product is subtracted in turn with
/// one rounding. Ranges of rows consist of whole strips, and ranges of steps never split a pair.
struct Kernels {
  const char* name;

  struct Updates {
    /// Applies the steps to those of the rows that the columns store.
    void (*block)(DenseFront front, const PackedPanel& panel, Range columns, Range rows,
                  Range steps);

    /// Applies the steps to column j and returns its largest magnitude below the diagonal.
    double (*column)(DenseFront front, const PackedPanel& panel, Index j, Range steps);

    /// Applies the steps to a contiguous, aligned copy of row i.
    void (*row)(double* copy, const PackedPanel& panel, Index i, Range columns, Range steps);
  };
  Updates rounded;
  Updates fused;

  /// The largest magnitude in column j from `first_row` down, ignoring NaN.
  double (*largest_magnitude)(DenseFront front, Index j, Index first_row);

  /// Multiplies column k by `inverse`, and stores the result as a step and, from row k + 1 on, at
  /// `target`.
  void (*eliminate_1x1)(DenseFront front, Index k, const PackedPanel& panel, Index step,
                        double* target, double pivot, double inverse);

  /// The same for two columns and the inverse of a block. Returns their largest magnitude in L.
  double (*eliminate_2x2)(DenseFront front, Index k, const PackedPanel& panel, Index step,
                          double* target, const PivotBlock& pivot);

  /// Adds some columns of the block in the last `rows.size` rows of `child` to `front`.
  void (*extend_add)(DenseFront front, DenseFront child, const RowMap& rows, Range columns);

  /// The same for the block −l·d·lᵀ that the single pivot of a front without other entries leaves.
  void (*extend_add_rank_one)(DenseFront front, const FrontFactor& child, const RowMap& rows,
                              Range columns);

  /// Writes some columns of the block in the last `rows.size` rows of `child` to `front` as if
  /// adding them onto zeros, where nothing else adds to them, and zeros in their other rows.
  void (*copy_block)(DenseFront front, DenseFront child, const RowMap& rows, Range columns);

  /// z ← L⁻¹·z and z ← L⁻ᵀ·z, on a vector with one entry per row of the front.
  void (*forward)(const FrontFactor& factor, double* z);
  void (*backward)(const FrontFactor& factor, double* z);
};

/// The kernels that this processor can run, the fastest first.
[[nodiscard]] const std::vector<const Kernels*>& supported_kernels();

}  // namespace orvex
