#pragma once

#include <cmath>
#include <limits>
#include <span>

/// Maxima and minima that say what they do with NaN, which `std::max` does not. Whatever decides
/// "converged" or "optimal" uses the forms that carry it.
namespace base {

inline constexpr double kInfinity = std::numeric_limits<double>::infinity();
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kEpsilon = std::numeric_limits<double>::epsilon();

/// NaN only when both operands are.
inline double max_ignoring_nan(double a, double b) { return a > b || std::isnan(b) ? a : b; }
inline double min_ignoring_nan(double a, double b) { return a < b || std::isnan(b) ? a : b; }

/// NaN when either operand is.
inline double max_carrying_nan(double a, double b) { return a > b || std::isnan(a) ? a : b; }
inline double min_carrying_nan(double a, double b) { return a < b || std::isnan(a) ? a : b; }

/// max |xᵢ|: 0 for no entries, NaN when any entry is.
double norm_inf(std::span<const double> x);

bool all_finite(std::span<const double> x);

}  // namespace base
