/*
 * Reduces each operation on a multiple of the identity to a single vector call.
 */
#include "tarsel/linalg/identity_matrix.h"

#include <cmath>

namespace tarsel {

void IdentityMatrix::mult_vector(double alpha, const Vector& x, double beta, Vector& y) const {
  y.add_one_vector(alpha * factor_, x, beta);
}

void IdentityMatrix::add_mult_quotient(double alpha, const Vector& s, const Vector& z,
                                       Vector& x) const {
  // α·M·(z / s) is just a scaled quotient here, so the temporary vector of the base version is not
  // needed.
  x.add_vector_quotient(alpha * factor_, z, s, 1.0);
}

void IdentityMatrix::compute_row_amax_impl(Vector& out, bool /*init*/) const {
  raise_to_at_least(std::abs(factor_), out);
}

bool IdentityMatrix::has_valid_numbers_impl() const { return std::isfinite(factor_); }

}  // namespace tarsel
