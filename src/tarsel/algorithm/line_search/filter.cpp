/*
 * Keeps a set of corner points (θ, φ) that shut out points strictly worse in both measures. The
 * margins go into a corner when it is added, so the later test is a bare comparison.
 */
#include "tarsel/algorithm/line_search/filter.h"

#include <algorithm>
#include <cmath>

#include "base/extrema.h"

namespace tarsel {
namespace {

constexpr double kRoundingAllowance = 10.0 * base::kEpsilon;

}  // namespace

bool compare_le(double a, double b, double scale) {
  // The slack grows with the scale but never shrinks below that for a scale of 1.
  return a - b <= kRoundingAllowance * base::max_ignoring_nan(1.0, std::abs(scale));
}

bool Filter::admits(const Measures& point) const {
  return std::ranges::none_of(entries_, [&](const Measures& entry) {
    return point.theta > entry.theta && point.phi > entry.phi;
  });
}

bool Filter::improves_on(const Measures& point, const Measures& reference) const {
  const auto [theta, phi] = reference;
  return compare_le(point.theta, (1.0 - margins_.gamma_theta) * theta, theta) ||
         compare_le(point.phi - phi, -margins_.gamma_phi * theta, phi);
}

void Filter::add(const Measures& point) {
  const Measures corner{.theta = (1.0 - margins_.gamma_theta) * point.theta,
                        .phi = point.phi - margins_.gamma_phi * point.theta};
  // An entry (2, 5) excludes nothing that a corner (1, 4) does not, so dropping it loses nothing.
  std::erase_if(entries_, [&](const Measures& entry) {
    return corner.theta <= entry.theta && corner.phi <= entry.phi;
  });
  entries_.push_back(corner);
}

}  // namespace tarsel
