/*
 * Works on positive-semidefinite matrices packed as vectors. `update` finds a matrix R for which
 * R⁻¹·S·R⁻ᵀ and Rᵀ·Z·R are the same diagonal matrix Λ, and keeps R, its transpose, its inverse and
 * Λ. Corrections and step lengths are worked out in those coordinates, where S and Z are both
 * diagonal, and congruence with R carries a correction back. All of them therefore depend on the
 * last successful `update`.
 */
#include "tarsel/convex/cones/psd.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "tarsel/convex/checked_size.h"

namespace tarsel::convex {
namespace {

constexpr double kHalfSqrt2 = 0.5 * std::numbers::sqrt2;

/// The spectrum of a positive-definite matrix. Nothing for any other: rounding has then carried
/// the iterate out of the cone, from where no step leads back.
std::optional<Spectrum> positive_spectrum(const RowMatrix& X) {
  std::optional<Spectrum> result = spectrum(X);
  // The negated comparison also rejects a NaN eigenvalue, and order 0 has no first value to read.
  if (result && X.rows() > 0 && !(result->values.front() > 0.0)) return std::nullopt;
  return result;
}

/// v += factor·X, packed.
void add_packed(double factor, const RowMatrix& X, Slice v) {
  auto entry = v.begin();
  for_each_packed_entry(X.rows(), [&](std::size_t i, std::size_t j) {
    *entry++ += factor * packing_weight(i, j) * X(i, j);
  });
}

template <typename Entry>
RowMatrix diagonal_matrix(std::size_t order, Entry entry) {
  RowMatrix D(order, order);
  for (std::size_t k = 0; k < order; ++k) D(k, k) = entry(k);
  return D;
}

}  // namespace

// With √2 off the diagonal, the dot product of packed vectors equals the matrix inner product.
// Rows (1, 2) and (2, 3) pack as (1, 2√2, 3), whose squares sum to 18, like those of the four
// entries.
double packing_weight(std::size_t i, std::size_t j) { return i == j ? 1.0 : std::numbers::sqrt2; }

RowMatrix psd_unpack(ConstSlice v, std::size_t order) {
  RowMatrix X(order, order);
  auto entry = v.begin();
  for_each_packed_entry(order, [&](std::size_t i, std::size_t j) {
    X(i, j) = *entry++ * (i == j ? 1.0 : kHalfSqrt2);
    X(j, i) = X(i, j);
  });
  return X;
}

bool psd_contains(ConstSlice v, std::size_t order, double margin) {
  if (order == 0) return true;
  const std::optional<Spectrum> X = spectrum(psd_unpack(v, order));
  return X && X->values.front() >= -margin;
}

// The block's order is the packed length, not the matrix order: order 3 gives a 6 by 6 H.
PsdScaling::PsdScaling(std::size_t order)
    : BlockScaling(KktShape::Dense, triangle_size(order)), order_(order), lambda_(order) {}

// With S = L·Lᵀ and LᵀZL = U·Λ²·Uᵀ, R = L·U·Λ^−½.
bool PsdScaling::update(ConstSlice s, ConstSlice z) {
  const std::optional<Spectrum> S = positive_spectrum(psd_unpack(s, order_));
  if (!S) return false;
  RowMatrix L_transposed = S->vectors;
  RowMatrix L_inverse = S->vectors;
  for (std::size_t k = 0; k < order_; ++k) {
    // Eigenvectors are rows here, so scaling them by the roots gives an Lᵀ with L·Lᵀ = S, though L
    // is not triangular. Reciprocal roots give L⁻¹ without a solve.
    const double root = std::sqrt(S->values[k]);
    scale(root, L_transposed.row(k));
    scale(1.0 / root, L_inverse.row(k));
  }

  const RowMatrix Z = psd_unpack(z, order_);
  // LᵀZL is positive definite exactly when Z is, so this also tests z.
  const std::optional<Spectrum> M = positive_spectrum(congruence(L_transposed, Z));
  if (!M) return false;
  R_transposed_ = M->vectors * L_transposed;
  R_inverse_ = M->vectors * L_inverse;
  for (std::size_t k = 0; k < order_; ++k) {
    // The eigenvalues of M are the squares of Λ. For order 1 with s = 4 and z = 1, M is 4, lambda
    // 2 and R √2; then N = R·Rᵀ = 2 and H = N² = 4, so H·z = s.
    lambda_[k] = std::sqrt(M->values[k]);
    const double root = std::sqrt(lambda_[k]);
    scale(1.0 / root, R_transposed_.row(k));
    scale(root, R_inverse_.row(k));
  }
  R_ = R_transposed_.transposed();
  fill_kkt_block(R_ * R_transposed_);
  return true;
}

// Writes the lower triangle of the packed form of X → N·X·N, one row for each packed entry (i, j).
void PsdScaling::fill_kkt_block(const RowMatrix& N) {
  auto entry = block_.values.begin();
  for_each_packed_entry(order_, [&](std::size_t i, std::size_t j) {
    const double weight = packing_weight(i, j);
    const ConstSlice N_i = N.row(i);
    const ConstSlice N_j = N.row(j);
    // The packed entries (k, l) up to and including (i, j).
    for (std::size_t l = 0; l <= j; ++l) {
      *entry++ = weight * (N_i[l] * N_j[l]);
      // Column j is the last one and stops at row i, which ends the row on the diagonal of H.
      const std::size_t end = l == j ? i + 1 : order_;
      for (std::size_t k = l + 1; k < end; ++k) {
        *entry++ = weight * kHalfSqrt2 * (N_i[k] * N_j[l] + N_i[l] * N_j[k]);
      }
    }
  });
}

void PsdScaling::centering_ds(double target, ConstSlice s, ConstSlice /*z*/, Slice w) const {
  std::ranges::copy(s, w.begin());
  if (target == 0.0) return;
  const RowMatrix lambda_inverse =
      diagonal_matrix(order_, [&](std::size_t k) { return 1.0 / lambda_[k]; });
  // R·Λ⁻¹·Rᵀ is Z⁻¹, so z need not be inverted again.
  add_packed(-target, congruence(R_, lambda_inverse), w);
}

void PsdScaling::add_correction(ConstSlice /*s*/, ConstSlice /*z*/, ConstSlice ds, ConstSlice dz,
                                Slice w) const {
  const RowMatrix product = congruence(R_inverse_, psd_unpack(ds, order_)) *
                            congruence(R_transposed_, psd_unpack(dz, order_));
  RowMatrix quotient(order_, order_);
  for (std::size_t i = 0; i < order_; ++i) {
    for (std::size_t j = 0; j < order_; ++j) {
      // Solves Λ·Q + Q·Λ = P + Pᵀ for Q, with P the product above. Λ is diagonal, so each entry is
      // one division, by a positive sum.
      quotient(i, j) = (product(i, j) + product(j, i)) / (lambda_[i] + lambda_[j]);
    }
  }
  add_packed(1.0, congruence(R_, quotient), w);
}

double PsdScaling::primal_step(ConstSlice /*s*/, ConstSlice ds, double fraction) const {
  // ds is transformed by R⁻¹ and dz by Rᵀ, as S and Z are, so both steps are measured from the
  // same Λ.
  return scaled_step(congruence(R_inverse_, psd_unpack(ds, order_)), fraction);
}

double PsdScaling::dual_step(ConstSlice /*z*/, ConstSlice dz, double fraction) const {
  return scaled_step(congruence(R_transposed_, psd_unpack(dz, order_)), fraction);
}

// Λ + α·D stays positive definite while 1 + α·(smallest eigenvalue of Λ^−½·D·Λ^−½) > 0.
double PsdScaling::scaled_step(RowMatrix direction, double fraction) const {
  if (order_ == 0) return 1.0;
  for (std::size_t i = 0; i < order_; ++i) {
    for (std::size_t j = 0; j < order_; ++j) direction(i, j) /= std::sqrt(lambda_[i] * lambda_[j]);
  }
  const std::optional<Spectrum> relative = spectrum(direction);
  if (!relative) return fraction;
  const double smallest = relative->values.front();
  // With fraction 0.99, a smallest eigenvalue of −2 allows 0.495, and −0.5 allows the full step,
  // as 1.98 is capped at 1.
  return smallest >= 0.0 ? 1.0 : std::min(fraction / -smallest, 1.0);
}

}  // namespace tarsel::convex
