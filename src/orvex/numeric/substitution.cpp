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
void scatter_divided(const SupernodeFactor& node, double zero_tol, const double* z, double* w) {
  const double* d = node.front.d();
  const double* subdiag = node.front.subdiag();
  for (Index j = 0; j < node.front.nelim; ++j) {
    double value = z[j];
    if (subdiag[j] != 0.0) {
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

}  // namespace

void substitute(const NumericFactor& factor, double* w, std::size_t columns, double* z) {
  const Kernels& kernels = *supported_kernels().front();
  const std::size_t n = factor.n();
  const double* end = w + columns * n;
  // A pivot's entry is final once its front is done, so D needs no pass of its own.
  for (const SupernodeFactor& node : factor.supernodes) {
    for (double* column = w; column != end; column += n) {
      gather(node, column, z);
      kernels.forward(node.front, z);
      scatter_divided(node, factor.zero_tol, z, column);
      scatter_uneliminated(node, z, column);
    }
  }
  for (auto node = factor.supernodes.rbegin(); node != factor.supernodes.rend(); ++node) {
    for (double* column = w; column != end; column += n) {
      gather(*node, column, z);
      kernels.backward(node->front, z);
      for (Index j = 0; j < node->front.nelim; ++j) column[node->candidates[j]] = z[j];
    }
  }
}

}  // namespace orvex
