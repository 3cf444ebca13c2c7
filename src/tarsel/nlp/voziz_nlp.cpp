/*
 * These are the default bodies for a problem with no user behind it: starting values are accepted
 * as they stand, bound changes are ignored, and every list in the user's order is empty except x,
 * whose reduced and full forms coincide.
 */
#include "tarsel/nlp/voziz_nlp.h"

#include "tarsel/linalg/dense_vector.h"

namespace tarsel {

void VozizNlp::adjust_variable_bounds(const Vector&, const Vector&, const Vector&, const Vector&) {}

// True without a write leaves the caller's vector as the starting point, so it must already hold
// usable values.
bool VozizNlp::get_starting_point(Vector&) { return true; }

bool VozizNlp::get_starting_constraint_multipliers(Vector&, Vector&) { return true; }

bool VozizNlp::get_starting_bound_multipliers(Vector&, Vector&, Vector&, Vector&) { return true; }

std::vector<double> VozizNlp::lift_x_to_full(const Vector& x) const {
  return as_dense(x, "VozizNlp::lift_x_to_full expects DenseVector").to_vec();
}

// An empty list agrees with the default `n_full_g()` of 0.
std::vector<double> VozizNlp::lift_y_to_full(const Vector&, const Vector&) const { return {}; }

std::vector<double> VozizNlp::lift_g_to_full(const Vector&, const Vector&) const { return {}; }

std::vector<double> VozizNlp::lift_z_l_to_full(const Vector&) const { return {}; }

std::vector<double> VozizNlp::lift_z_u_to_full(const Vector&) const { return {}; }

std::vector<double> VozizNlp::finalize_solution_lambda(const Vector&, const Vector&) const {
  return {};
}

std::vector<double> VozizNlp::finalize_solution_z_l(const Vector&) const { return {}; }

std::vector<double> VozizNlp::finalize_solution_z_u(const Vector&) const { return {}; }

}  // namespace tarsel
