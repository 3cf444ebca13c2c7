/*
 * Turns multipliers and row bounds into yes/no flags; the vector from equality_flags has the form
 * that active_set_flags takes as `is_equality`.
 */
#include "tarsel/sensitivity/active_set_flags.h"

#include <algorithm>
#include <cmath>

namespace tarsel {

ActiveSetFlags active_set_flags(std::span<const double> z_l, std::span<const double> z_u,
                                std::span<const double> lambda,
                                const std::vector<bool>& is_equality, double tol) {
  ActiveSetFlags flags{std::vector<bool>(std::min(z_l.size(), z_u.size())),
                       std::vector<bool>(lambda.size())};
  for (std::size_t i = 0; i < flags.pinned_vars.size(); ++i) {
    // No absolute value is taken here, so a bound multiplier of −1 does not pin its variable.
    flags.pinned_vars[i] = z_l[i] > tol || z_u[i] > tol;
  }
  for (std::size_t j = 0; j < lambda.size(); ++j) {
    const bool equality = j < is_equality.size() && is_equality[j];
    // The comparison is strict: with tol 1e-6, λ = −2e-6 is active and λ = 1e-6 is not.
    flags.active_constraints[j] = equality || std::abs(lambda[j]) > tol;
  }
  return flags;
}

std::vector<bool> equality_flags(std::span<const double> g_l, std::span<const double> g_u) {
  std::vector<bool> flags(std::min(g_l.size(), g_u.size()));
  for (std::size_t j = 0; j < flags.size(); ++j) flags[j] = g_l[j] == g_u[j];
  return flags;
}

}  // namespace tarsel
