/*
 * Represents a square matrix by a shared vector of its diagonal entries, which can be supplied or
 * replaced after construction.
 */
#pragma once

#include "tarsel/linalg/matrix.h"

namespace tarsel {

/// The matrix diag(d).
class DiagMatrix final : public SymMatrix {
 public:
  static constexpr Kind kKind = Kind::Diagonal;

  /// A matrix that is unusable until `set_diag`.
  explicit DiagMatrix(Index dim) : SymMatrix(kKind, dim) {}
  explicit DiagMatrix(SharedVector diag);

  // Renews the matrix's tag, so that the replacement shows as a change.
  void set_diag(SharedVector diag);
  [[nodiscard]] const Vector& diag() const;

  void mult_vector(double alpha, const Vector& x, double beta, Vector& y) const override;

 private:
  void compute_row_amax_impl(Vector& out, bool init) const override;
  [[nodiscard]] bool has_valid_numbers_impl() const override;

  // Null until set; the operations reach it through `diag()`, which checks.
  SharedVector diag_;
};

}  // namespace tarsel
