/*
 * Declares a multiple of the identity that stores one factor besides its dimension; the base class
 * derives the transposed product and the column maxima from symmetry.
 */
#pragma once

#include "tarsel/linalg/matrix.h"

namespace tarsel {

/// The matrix factor·I.
class IdentityMatrix final : public SymMatrix {
 public:
  static constexpr Kind kKind = Kind::Identity;

  explicit IdentityMatrix(Index dim, double factor = 1.0)
      : SymMatrix(kKind, dim), factor_(factor) {}

  [[nodiscard]] double factor() const { return factor_; }

  void mult_vector(double alpha, const Vector& x, double beta, Vector& y) const override;
  void add_mult_quotient(double alpha, const Vector& s, const Vector& z, Vector& x) const override;

 private:
  void compute_row_amax_impl(Vector& out, bool init) const override;
  [[nodiscard]] bool has_valid_numbers_impl() const override;

  // No method changes this after construction, so the remembered result of has_valid_numbers needs
  // no reset.
  double factor_;
};

}  // namespace tarsel
