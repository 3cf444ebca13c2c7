#include "orvex/numeric/substitution.h"

#include <cmath>

#include "orvex/dense/kernels.h"

namespace orvex {
namespace {

void gather(const SupernodeFactor& node, const double* w, double* z) {
  const Index ncand = node.front.ncand;
  for (Index i = 0; i < ncand; ++i) z[i] = w[node.candidates[i]];
  for (Index i = ncand; i < node.front.nrow; ++i) z[i] = w[node.outer_rows[i - ncand]];
}

/// Divides the pivots' entries of z by D on their way back to w. Every stored 2×2 block has passed
/// the factorization's test, so it is inverted without another.
[[gnu::always_inline]] inline void scatter_divided(const SupernodeFactor& node, Index pivots,
                                                   double zero_tol, const double* z, double* w) {
  const double* d = node.front.d();
  const double* subdiag = node.front.subdiag();
  for (Index j = 0; j < pivots; ++j) {
    double value = z[j];
    if (j + 1 < pivots && subdiag[j] != 0.0) {
      double next = z[j + 1];
      PivotBlock{d[j], subdiag[j], d[j + 1]}.solve(value, next);
      w[node.candidates[j++]] = value;
      value = next;
    } else if (std::abs(d[j]) > zero_tol) {
      value /= d[j];
    }
    w[node.candidates[j]] = value;
  }
}

void scatter_uneliminated(const SupernodeFactor& node, const double* z, double* w) {
  const Index ncand = node.front.ncand;
  for (Index i = node.front.nelim; i < ncand; ++i) w[node.candidates[i]] = z[i];
  for (Index i = ncand; i < node.front.nrow; ++i) w[node.outer_rows[i - ncand]] = z[i];
}

/// A front with only a few pivots reads each outer row once, so it can work on w itself. It sums in
/// the order of the kernels.
template <Index kPivots>
struct NarrowFront {
  static void forward(const SupernodeFactor& node, double zero_tol, double* w) {
    const double* l[kPivots];
    double solved[kPivots];
    for (Index c = 0; c < kPivots; ++c) {
      l[c] = node.front.column(c);
      solved[c] = w[node.candidates[c]];
      for (Index p = 0; p < c; ++p) solved[c] -= l[p][c] * solved[p];
    }
    for (Index i = kPivots; i < node.front.nrow; ++i) {
      double rest = w[node.outer_rows[i - kPivots]];
      for (Index c = 0; c < kPivots; ++c) rest -= l[c][i] * solved[c];
      w[node.outer_rows[i - kPivots]] = rest;
    }
    scatter_divided(node, kPivots, zero_tol, solved, w);
  }

  static void backward(const SupernodeFactor& node, double* w) {
    const double* l[kPivots];
    double solved[kPivots];
    for (Index c = 0; c < kPivots; ++c) {
      l[c] = node.front.column(c);
      solved[c] = w[node.candidates[c]];
    }
    for (Index i = node.front.nrow - 1; i >= kPivots; --i) {
      const double known = w[node.outer_rows[i - kPivots]];
      for (Index c = 0; c < kPivots; ++c) solved[c] -= l[c][i] * known;
    }
    for (Index c = kPivots - 1; c >= 0; --c) {
      w[node.candidates[c]] = solved[c];
      for (Index p = 0; p < c; ++p) solved[p] -= l[p][c] * solved[c];
    }
  }
};

/// A pivot's entry is final once its front is done, so D needs no pass of its own.
void forward(const Kernels& kernels, const SupernodeFactor& node, double zero_tol, double* w,
             double* z) {
  // A front that delayed every candidate changes nothing; it is common late in interior points.
  if (node.front.nelim == 0) return;
  if (node.delayed().empty()) {
    if (node.front.nelim == 1) return NarrowFront<1>::forward(node, zero_tol, w);
    if (node.front.nelim == 2) return NarrowFront<2>::forward(node, zero_tol, w);
    if (node.front.nelim == 3) return NarrowFront<3>::forward(node, zero_tol, w);
    if (node.front.nelim == 4) return NarrowFront<4>::forward(node, zero_tol, w);
  }
  gather(node, w, z);
  kernels.forward(node.front, z);
  scatter_divided(node, node.front.nelim, zero_tol, z, w);
  scatter_uneliminated(node, z, w);
}

void backward(const Kernels& kernels, const SupernodeFactor& node, double* w, double* z) {
  if (node.front.nelim == 0) return;
  if (node.delayed().empty() && node.front.nrow <= kStrip) {
    if (node.front.nelim == 1) return NarrowFront<1>::backward(node, w);
    if (node.front.nelim == 2) return NarrowFront<2>::backward(node, w);
    if (node.front.nelim == 3) return NarrowFront<3>::backward(node, w);
    if (node.front.nelim == 4) return NarrowFront<4>::backward(node, w);
  }
  gather(node, w, z);
  kernels.backward(node.front, z);
  for (Index j = 0; j < node.front.nelim; ++j) w[node.candidates[j]] = z[j];
}

}  // namespace

void substitute(const NumericFactor& factor, double* w, std::size_t columns, double* z) {
  const Kernels& kernels = *supported_kernels().front();
  const std::size_t n = factor.n();
  const double* end = w + columns * n;
  for (const SupernodeFactor& node : factor.supernodes) {
    for (double* column = w; column != end; column += n) {
      forward(kernels, node, factor.zero_tol, column, z);
    }
  }
  for (auto node = factor.supernodes.rbegin(); node != factor.supernodes.rend(); ++node) {
    for (double* column = w; column != end; column += n) backward(kernels, *node, column, z);
  }
}

}  // namespace orvex
