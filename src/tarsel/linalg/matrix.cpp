/*
 * Supplies the general versions of the combined products, built on the virtual ones, and the
 * common entry points that prepare or remember results around each kind's own implementation.
 */
#include "tarsel/linalg/matrix.h"

namespace tarsel {

void Matrix::add_mult_quotient(double alpha, const Vector& s, const Vector& z, Vector& x) const {
  const OwnedVector quotient = s.make_new();
  quotient->add_vector_quotient(1.0, z, s, 0.0);
  mult_vector(alpha, *quotient, 1.0, x);
}

void Matrix::trans_mult_combine(double alpha, const Vector& s, const Vector& r, const Vector& z,
                                const Vector& d, Vector& x) const {
  // x holds every intermediate result. With α = 1, Mᵀ·d = 2, z = 3, r = 4 and s = 5 it goes 2, 6,
  // 10, 2.
  trans_mult_vector(alpha, d, 0.0, x);
  x.element_wise_multiply(z);
  x.axpy(1.0, r);
  x.element_wise_divide(s);
}

void Matrix::compute_row_amax(Vector& out, bool init) const {
  if (init) out.set(0.0);
  compute_row_amax_impl(out, init);
}

void Matrix::compute_col_amax(Vector& out, bool init) const {
  if (init) out.set(0.0);
  compute_col_amax_impl(out, init);
}

bool Matrix::has_valid_numbers() const {
  // An empty valid_ means not yet checked, as after mark_changed.
  if (!valid_) valid_ = has_valid_numbers_impl();
  return *valid_;
}

void raise_to_at_least(double floor, Vector& out) {
  const OwnedVector floors = out.make_new();
  floors->set(floor);
  out.element_wise_max(*floors);
}

}  // namespace tarsel
