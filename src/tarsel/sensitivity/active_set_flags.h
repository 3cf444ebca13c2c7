#pragma once

#include <span>
#include <vector>

namespace tarsel {

/// Multipliers above this size mark a bound or a constraint as active.
inline constexpr double kDefaultActiveTol = 1e-6;

struct ActiveSetFlags {
  std::vector<bool> pinned_vars;         ///< A bound multiplier exceeds the tolerance.
  std::vector<bool> active_constraints;  ///< An equality, or |λ| exceeds the tolerance.
};

/// Rows beyond the end of `is_equality` count as inequalities. NaN marks nothing.
ActiveSetFlags active_set_flags(std::span<const double> z_l, std::span<const double> z_u,
                                std::span<const double> lambda,
                                const std::vector<bool>& is_equality, double tol);

/// Which rows have equal bounds.
std::vector<bool> equality_flags(std::span<const double> g_l, std::span<const double> g_u);

}  // namespace tarsel
