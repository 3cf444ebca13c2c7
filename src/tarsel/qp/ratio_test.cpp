/*
 * Chooses how far a step may go before a constraint blocks it. The expanding test first runs the
 * plain one, which settles the case without a blocker, and then trades a slightly longer step for
 * a larger pivot.
 */
#include "tarsel/qp/ratio_test.h"

#include <algorithm>
#include <cmath>

#include "base/extrema.h"

namespace tarsel::qp {
namespace {

bool is_better_pivot(const RatioCandidate& a, const RatioCandidate& b) {
  return a.pivot > b.pivot || (a.pivot == b.pivot && a.constraint < b.constraint);
}

}  // namespace

BlockedStep first_minimum_ratio_test(std::span<const RatioCandidate> candidates) {
  BlockedStep step;
  for (const RatioCandidate& candidate : candidates) {
    // The strict comparison keeps the earlier of equal candidates, and one at 1 or beyond does not
    // block the full step.
    if (candidate.alpha < step.alpha) step = {candidate.alpha, candidate};
  }
  step.alpha = std::max(step.alpha, 0.0);
  return step;
}

BlockedStep expanding_ratio_test(std::span<const RatioCandidate> candidates, double tau,
                                 double feas_tol) {
  const BlockedStep nearest = first_minimum_ratio_test(candidates);
  if (!nearest.blocking) return nearest;

  const auto relaxed = [tau](const RatioCandidate& c) { return c.alpha + tau / c.pivot; };
  double longest = 1.0;
  for (const RatioCandidate& candidate : candidates) {
    // With tau = 1e-6, alpha 0.5 at pivot 0.001 relaxes to 0.501 and alpha 0.5005 at pivot 1 to
    // 0.500501, so the second sets the limit.
    longest = base::min_ignoring_nan(longest, relaxed(candidate));
  }
  const double threshold = longest + feas_tol * (1.0 + std::abs(longest));
  const RatioCandidate* taken = nullptr;
  for (const RatioCandidate& candidate : candidates) {
    if (!(relaxed(candidate) <= threshold)) continue;
    if (taken == nullptr || is_better_pivot(candidate, *taken)) taken = &candidate;
  }
  if (taken == nullptr) return nearest;
  return {std::clamp(std::max(taken->alpha, longest), 0.0, 1.0), *taken};
}

}  // namespace tarsel::qp
