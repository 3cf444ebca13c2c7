#pragma once

#include "orvex/dense/kernels/strip.h"

namespace orvex::kernels {

/// Triangular solves with the columns of one front, taken in groups so that z is read once for
/// several columns. A front's columns are split into groups of 8, then at most one each of 4, 2, 1.
template <class Isa>
struct Substitution {
  using Lanes = Strip<Isa>;

  template <int kColumns>
  [[gnu::always_inline]] static void forward_group(const FrontFactor& factor, Index j, double* z) {
    const Index n = factor.nrow;
    const double* l[kColumns];
    double solved[kColumns];
    ORVEX_UNROLL for (int c = 0; c < kColumns; ++c) {
      l[c] = factor.column(j + c);
      solved[c] = z[j + c];
      ORVEX_UNROLL for (int p = 0; p < c; ++p) solved[c] -= l[p][j + c] * solved[p];
    }
    // The strips end with the last row. A whole group lets the first of them reach up into its own
    // rows, which are overwritten below.
    Index i = j + kColumns;
    if constexpr (kColumns == kStrip) i = n - padded(n - i);
    for (; (n - i) % kStrip != 0; ++i) {
      double rest = z[i];
      ORVEX_UNROLL for (int c = 0; c < kColumns; ++c) rest -= l[c][i] * solved[c];
      z[i] = rest;
    }
    for (; i < n; i += kStrip) {
      Lanes rest = Lanes::load(z + i);
      ORVEX_UNROLL for (int c = 0; c < kColumns; ++c) {
        rest = rest - Lanes::load(l[c] + i) * solved[c];
      }
      rest.store(z + i);
    }
    ORVEX_UNROLL for (int c = 0; c < kColumns; ++c) z[j + c] = solved[c];
  }

  template <int kColumns>
  [[gnu::always_inline]] static void backward_group(const FrontFactor& factor, Index j, double* z) {
    const Index n = factor.nrow;
    const double* l[kColumns];
    double solved[kColumns];
    ORVEX_UNROLL for (int c = 0; c < kColumns; ++c) {
      l[c] = factor.column(j + c);
      solved[c] = z[j + c];
    }
    // The rows just below the group were written last, so they are taken last and one by one.
    const Index below = j + kColumns;
    const Index strips_begin = below + (n - below) % kStrip;
    if (strips_begin < n) {
      Lanes products[kColumns] = {};
      for (Index i = strips_begin; i < n; i += kStrip) {
        const Lanes known = Lanes::load(z + i);
        ORVEX_UNROLL for (int c = 0; c < kColumns; ++c) {
          products[c] = products[c] + Lanes::load(l[c] + i) * known;
        }
      }
      ORVEX_UNROLL for (int c = 0; c < kColumns; ++c) solved[c] -= products[c].sum();
    }
    for (Index i = strips_begin - 1; i >= below; --i) {
      ORVEX_UNROLL for (int c = 0; c < kColumns; ++c) solved[c] -= l[c][i] * z[i];
    }
    ORVEX_UNROLL for (int c = kColumns - 1; c >= 0; --c) {
      z[j + c] = solved[c];
      ORVEX_UNROLL for (int p = 0; p < c; ++p) solved[p] -= l[p][j + c] * solved[c];
    }
  }

  static void forward(const FrontFactor& factor, double* z) {
    const Index count = factor.nelim;
    for (Index j = 0; j < (count & -8); j += 8) forward_group<8>(factor, j, z);
    if (count & 4) forward_group<4>(factor, count & -8, z);
    if (count & 2) forward_group<2>(factor, count & -4, z);
    if (count & 1) forward_group<1>(factor, count & -2, z);
  }

  static void backward(const FrontFactor& factor, double* z) {
    const Index count = factor.nelim;
    if (count & 1) backward_group<1>(factor, count & -2, z);
    if (count & 2) backward_group<2>(factor, count & -4, z);
    if (count & 4) backward_group<4>(factor, count & -8, z);
    for (Index j = (count & -8) - 8; j >= 0; j -= 8) backward_group<8>(factor, j, z);
  }
};

}  // namespace orvex::kernels
