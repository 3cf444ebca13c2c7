/*
 * Divides one or two pivot columns by their pivot and writes the result twice: strip by strip into
 * the packed panel, for later updates, and without padding into the factor. The packed copy keeps
 * the row alignment of the front, while the factor copy starts right below the pivot, so each
 * needs its own pass over the source. The front itself is only read.
 */
#pragma once

#include "orvex/dense/kernels/strip.h"

namespace orvex::kernels {

/// Turns pivot columns of a front into columns of L.
///
/// The columns of the factor are not padded, so their last strip spills into the next column, which
/// is written afterwards.
template <class Isa>
struct Elimination {
  using Lanes = Strip<Isa>;

  static void single(DenseFront front, Index k, const PackedPanel& panel, Index step,
                     double* target, double pivot, double inverse) {
    const Index below = k + 1;
    const double* source = front.column(k);
    double* packed_l = panel.l + step * kStrip;
    double* packed_w = panel.w + step * kStrip;
    const std::size_t depth = panel.depth;
    // For k = 10 the first strip starts at row 8 and above is 3, so rows 8 to 10 are packed as
    // zeros. Later strips are kept whole.
    for (Index i = strip_start(below), above = below - i; i < front.n; i += kStrip, above = 0) {
      const Lanes l = (Lanes::load(source + i) * inverse).without_first(above);
      l.store(packed_l + i * depth);
      (l * pivot).store(packed_w + i * depth);
    }
    // These strips start at row k + 1 rather than on a strip boundary, so the last load may run
    // into the storage of the next column, which exists whenever the loop is entered.
    for (Index i = below; i < front.n; i += kStrip) {
      (Lanes::load(source + i) * inverse).store(target + (i - below));
    }
  }

  static double pair(DenseFront front, Index k, const PackedPanel& panel, Index step,
                     double* target, const PivotBlock& pivot) {
    const Index below = k + 2;
    const auto [a, b, c] = pivot;
    const double inverse = 1.0 / pivot.determinant();
    const double* x = front.column(k);
    const double* y = front.column(k + 1);
    double* packed_l = panel.l + step * kStrip;
    double* packed_w = panel.w + step * kStrip;
    const std::size_t depth = panel.depth;
    Lanes largest{};
    for (Index i = strip_start(below), above = below - i; i < front.n; i += kStrip, above = 0) {
      const Lanes first = multipliers(x + i, c, y + i, b, inverse).without_first(above);
      const Lanes second = multipliers(y + i, a, x + i, b, inverse).without_first(above);
      first.store(packed_l + i * depth);
      second.store(packed_l + i * depth + kStrip);
      (first * a + second * b).store(packed_w + i * depth);
      (first * b + second * c).store(packed_w + i * depth + kStrip);
      largest.raise_to_magnitudes(first);
      largest.raise_to_magnitudes(second);
    }
    // This is L(k + 1, k), which lies inside the 2×2 block.
    target[0] = 0.0;
    double* first_target = target + 1;
    double* second_target = first_target + (front.n - below);
    for (Index i = below; i < front.n; i += kStrip) {
      multipliers(x + i, c, y + i, b, inverse).store(first_target + (i - below));
    }
    // This loop must follow the first: with n = 20 and k = 4, the first column's last store covers
    // rows 14 to 21 and so spills two values onto the start of this one.
    for (Index i = below; i < front.n; i += kStrip) {
      multipliers(y + i, a, x + i, b, inverse).store(second_target + (i - below));
    }
    return largest.largest();
  }

  /// A strip of one column of [x y]·D⁻¹, by Cramer's rule.
  [[gnu::always_inline]] static Lanes multipliers(const double* own, double other_diagonal,
                                                  const double* other, double coupling,
                                                  double inverse_determinant) {
    // With a = 2, b = 2, c = 3 the determinant is 2, and a row x = 6, y = 8 gives (18 − 16) / 2 =
    // 1 and (16 − 12) / 2 = 2. Multiplying back by D returns 6 and 8.
    return (Lanes::load(own) * other_diagonal - Lanes::load(other) * coupling) *
           inverse_determinant;
  }
};

}  // namespace orvex::kernels
