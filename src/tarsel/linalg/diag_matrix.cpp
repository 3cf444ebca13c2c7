/*
 * Multiplies by a diagonal matrix, and finds its row maxima, through whole-vector operations on
 * the shared diagonal.
 */
#include "tarsel/linalg/diag_matrix.h"

#include <utility>

#include "base/check.h"

namespace tarsel {

// The base is initialized before `diag_`, so the dimension is read before the pointer is moved
// away; it must not be null.
DiagMatrix::DiagMatrix(SharedVector diag) : SymMatrix(kKind, diag->dim()), diag_(std::move(diag)) {}

void DiagMatrix::set_diag(SharedVector diag) {
  diag_ = std::move(diag);
  mark_changed();
}

const Vector& DiagMatrix::diag() const {
  base::check(diag_ != nullptr, "DiagMatrix::diag is unset — call set_diag before use");
  return *diag_;
}

void DiagMatrix::mult_vector(double alpha, const Vector& x, double beta, Vector& y) const {
  // The product is complete before y is scaled, so x and y may be the same vector.
  const OwnedVector product = x.make_new_copy();
  product->element_wise_multiply(diag());
  scale_or_clear(beta, y);
  y.axpy(alpha, *product);
}

void DiagMatrix::compute_row_amax_impl(Vector& out, bool init) const {
  const OwnedVector magnitudes = diag().make_new_copy();
  magnitudes->element_wise_abs();
  // With `init` the old contents of `out` are ignored; otherwise they take part in the maximum.
  if (init) {
    out.copy(*magnitudes);
  } else {
    out.element_wise_max(*magnitudes);
  }
}

bool DiagMatrix::has_valid_numbers_impl() const { return diag().has_valid_numbers(); }

}  // namespace tarsel
