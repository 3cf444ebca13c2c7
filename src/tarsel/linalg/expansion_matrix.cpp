/*
 * Applies a matrix of zeros and ones through a list of positions, without ever forming it.
 * `ExpansionMatrixSpace` turns the positions into checked 0-based ones, and the loops then index
 * long vectors with them unchecked. The products scatter short entries into a long vector or
 * gather them from it; the two combined operations do this together with a division in one pass,
 * and leave homogeneous operands to the general versions in `Matrix`.
 */
#include "tarsel/linalg/expansion_matrix.h"

#include <cstddef>
#include <utility>

#include "base/check.h"
#include "base/extrema.h"
#include "base/format.h"
#include "tarsel/linalg/dense_vector.h"

namespace tarsel {
namespace {

/// `vector`, which must be dense and have `dim` entries.
template <class AnyVector>
auto& dense(AnyVector& vector, Index dim) {
  auto& result = as_dense(vector, "ExpansionMatrix only supports DenseVector inputs/outputs");
  base::check(vector.dim() == dim, "a vector does not fit its ExpansionMatrix");
  return result;
}

/// Whether α·x is known to be zero without a look at its entries.
bool vanishes(double alpha, const DenseVector& x) {
  // A stored x is not searched for zeros, and even α = 0 does not count for it.
  return x.dim() == 0 || (x.homogeneous() && alpha * x.scalar() == 0.0);
}

}  // namespace

ExpansionMatrixSpace::ExpansionMatrixSpace(Index n_large, std::vector<Index> positions,
                                           Index offset)
    : n_large_(n_large), expanded_pos_(std::move(positions)) {
  // With offset 1, position 3 becomes 2, and 0 becomes −1 and is rejected. Repeated positions are
  // accepted.
  for (Index& position : expanded_pos_) {
    position -= offset;
    if (position < 0 || position >= n_large) {
      base::fail(base::format("ExpansionMatrixSpace: position {} of {}", position, n_large));
    }
  }
}

std::vector<Index> ExpansionMatrixSpace::compressed_pos() const {
  std::vector<Index> compressed(n_large_, -1);
  // Going upwards lets the last of several short entries win: positions 2, 0, 2 in a long
  // dimension of 4 give 1, −1, 2, −1.
  for (Index i = 0; i < n_small(); ++i) compressed[expanded_pos_[i]] = i;
  return compressed;
}

// The base reads both dimensions before `space` is moved into the member.
ExpansionMatrix::ExpansionMatrix(ExpansionMatrixSpace space)
    : Matrix(kKind, space.n_large(), space.n_small()), space_(std::move(space)) {}

void ExpansionMatrix::mult_vector(double alpha, const Vector& x, double beta, Vector& y) const {
  const DenseVector& small = dense(x, n_cols());
  DenseVector& large = dense(y, n_rows());
  scale_or_clear(beta, large);
  if (vanishes(alpha, small)) return;
  const auto at = expanded_pos();
  const auto xs = small.values();
  const auto ys = large.values_mut();
  // Adds instead of assigning, because y already holds β·y and a repeated position has to collect
  // all its entries.
  for (std::size_t i = 0; i < at.size(); ++i) ys[at[i]] += alpha * xs[i];
}

void ExpansionMatrix::trans_mult_vector(double alpha, const Vector& x, double beta,
                                        Vector& y) const {
  const DenseVector& large = dense(x, n_rows());
  DenseVector& small = dense(y, n_cols());
  if (small.dim() == 0 || vanishes(alpha, large)) return scale_or_clear(beta, small);
  const auto at = expanded_pos();
  const auto xs = large.values();
  if (beta == 0.0) {
    const auto ys = small.values_for_overwrite();
    // y is not read, so it may be without values. Adding 0.0 turns a product of −0.0 into +0.0.
    for (std::size_t i = 0; i < at.size(); ++i) ys[i] = 0.0 + alpha * xs[at[i]];
  } else {
    const auto ys = small.values_mut();
    for (std::size_t i = 0; i < at.size(); ++i) ys[i] = beta * ys[i] + alpha * xs[at[i]];
  }
}

// x ← x + α·P·S⁻¹·z, where S = diag(s). With α = 2, z = 3 and s = 4 an entry adds 1.5 at its long
// position.
void ExpansionMatrix::add_mult_quotient(double alpha, const Vector& s, const Vector& z,
                                        Vector& x) const {
  const DenseVector& denominator = dense(s, n_cols());
  const DenseVector& numerator = dense(z, n_cols());
  if (n_cols() == 0) return;
  if (denominator.homogeneous()) return Matrix::add_mult_quotient(alpha, s, z, x);
  if (vanishes(alpha, numerator)) return;
  const auto at = expanded_pos();
  const auto ss = denominator.values();
  const auto zs = numerator.values();
  const auto xs = dense(x, n_rows()).values_mut();
  for (std::size_t i = 0; i < at.size(); ++i) xs[at[i]] += (alpha * zs[i]) / ss[i];
}

// x ← S⁻¹·(r + α·Z·Pᵀ·d), where S = diag(s) and Z = diag(z). The old x is not read in the loop.
void ExpansionMatrix::trans_mult_combine(double alpha, const Vector& s, const Vector& r,
                                         const Vector& z, const Vector& d, Vector& x) const {
  const DenseVector& denominator = dense(s, n_cols());
  const auto rs = dense(r, n_cols()).values();
  const auto zs = dense(z, n_cols()).values();
  const DenseVector& large = dense(d, n_rows());
  if (n_cols() == 0) return;
  if (denominator.homogeneous() || large.homogeneous()) {
    return Matrix::trans_mult_combine(alpha, s, r, z, d, x);
  }
  const auto at = expanded_pos();
  const auto ss = denominator.values();
  const auto ds = large.values();
  const auto xs = dense(x, n_cols()).values_for_overwrite();
  for (std::size_t i = 0; i < at.size(); ++i) xs[i] = (rs[i] + (alpha * zs[i]) * ds[at[i]]) / ss[i];
}

// A row with an entry has the maximum 1. Other rows are left alone whatever `init` says, so `out`
// must come in with zeros or earlier maxima.
void ExpansionMatrix::compute_row_amax_impl(Vector& out, bool /*init*/) const {
  const auto maxima = dense(out, n_rows()).values_mut();
  for (const Index row : expanded_pos()) maxima[row] = base::max_ignoring_nan(maxima[row], 1.0);
}

// Each column holds exactly one 1, so no position has to be looked up.
void ExpansionMatrix::compute_col_amax_impl(Vector& out, bool /*init*/) const {
  raise_to_at_least(1.0, out);
}

}  // namespace tarsel
