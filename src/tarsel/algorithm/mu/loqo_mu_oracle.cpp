/*
 * Turns the unevenness of the complementarity products into a centering parameter that scales
 * their average.
 */
#include "tarsel/algorithm/mu/loqo_mu_oracle.h"

#include <limits>

#include "base/extrema.h"

namespace tarsel {
namespace {

constexpr double kSpreadWeight = 0.05;
constexpr double kLargestSpread = 2.0;
constexpr double kCenteringFactor = 0.1;

}  // namespace

double loqo_mu_oracle(MuRange range, double avrg_compl, double xi) {
  // Keeps the divisor positive for a ξ that is zero, negative or NaN; the cap then gives σ = 0.8.
  xi = base::max_ignoring_nan(xi, std::numeric_limits<double>::min());
  const double spread = base::min_ignoring_nan((1.0 - xi) * kSpreadWeight / xi, kLargestSpread);
  const double sigma = spread * (spread * spread) * kCenteringFactor;
  return range.clamp(avrg_compl * sigma);
}

}  // namespace tarsel
