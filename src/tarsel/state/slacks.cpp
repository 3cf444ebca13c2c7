// The distances of an iterate to its bounds, and the steps that keep them positive.

#include <cmath>
#include <limits>
#include <vector>

#include "base/extrema.h"
#include "tarsel/linalg/flat.h"
#include "tarsel/state/calculated_quantities.h"

namespace tarsel {
namespace {

using base::max_ignoring_nan;
using base::min_ignoring_nan;

// The threshold shrinks with μ once μ is below 1. For μ = 0 the product is 0, and the smallest
// normal positive double takes its place, so that a slack raised to it can still be divided by.
double smallest_safe_slack(double mu) {
  const double threshold = base::kEpsilon * min_ignoring_nan(1.0, mu);
  return threshold == 0.0 ? std::numeric_limits<double>::min() : threshold;
}

/// Raises each slack that is too small to divide by towards its central value μ/z, but by no more
/// than `slack_move` relative to its bound. Answers how many it raised.
std::size_t make_safe_slack(Vector& slack, const Vector& bounds, const Vector& multiplier,
                            double mu, double slack_move) {
  const double s_min = smallest_safe_slack(mu);
  // When no slack is too small, the vectors are not read out at all.
  if (slack.min() >= s_min) return 0;

  std::vector<double> s = read_flat(slack);
  const std::vector<double> b = read_flat(bounds);
  const std::vector<double> z = read_flat(multiplier);
  std::size_t raised = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Written as a negation so that a NaN slack is skipped and stays NaN.
    if (!(s[i] < s_min)) continue;
    // A zero multiplier makes μ/z infinite when μ is positive, and reach then sets the limit. A
    // negative one, or 0/0, falls back to s_min.
    const double central = max_ignoring_nan(mu / z[i], s_min);
    const double reach =
        max_ignoring_nan(s[i], 0.0) + slack_move * max_ignoring_nan(1.0, std::abs(b[i]));
    // The outer maximum holds even if slack_move is 0. With s = 0, b = −50, μ = 0.1, z = 2 and
    // slack_move = 1e-12, the central value is 0.05 but the reach only 5e-11, so the slack becomes
    // 5e-11.
    s[i] = max_ignoring_nan(min_ignoring_nan(central, reach), s_min);
    ++raised;
  }
  write_flat(slack, s);
  return raised;
}

}  // namespace

// Answers sign·(primal − bound) for the entries that have a bound, with small values raised.
// Primal 3 and bound 1 under the sign 1 give 2, as do primal 3 and bound 5 under the sign −1.
// Trial slacks too are raised with the current multipliers, so a current iterate is needed
// whenever values are computed.
const VozizCalculatedQuantities::Slack& VozizCalculatedQuantities::slack(Point point,
                                                                         BoundKind kind) const {
  Group& group = groups_[kind];
  const Vector& primal = *iterate(point).primal(kind);
  const Slack& result = group.slack.get(point, cache_key(primal, *group.bounds), [&](Slack& slot) {
    Vector& values = storage(slot.values, *group.bounds);
    // The slot may hold an older result, so its count is cleared before the early return for a
    // kind without bounds.
    slot.raised = 0;
    if (values.dim() == 0) return;
    values.copy(*group.bounds);
    group.expansion->trans_mult_vector(slack_sign(kind), primal, -slack_sign(kind), values);
    slot.raised = make_safe_slack(values, *group.bounds, *require_curr().multiplier(kind), data_.mu,
                                  settings_.slack_move);
  });
  // A raised slack also depends on μ and the current multipliers, which the key leaves out.
  if (point == Point::Trial && result.raised > 0) group.slack.forget_trial();
  // Forgetting clears the key alone, so this reference still shows the values just computed. The
  // next request for this trial slack overwrites them.
  return result;
}

std::optional<AdjustedBounds> VozizCalculatedQuantities::adjusted_trial_bounds() const {
  std::size_t count = 0;
  for (const BoundKind kind : kBoundKinds) count += slack(Point::Trial, kind).raised;
  // Without a raised slack the bounds can stay as they are, and no vectors are built.
  if (count == 0) return std::nullopt;
  return AdjustedBounds{.x_l = adjusted_bounds(BoundKind::XLower),
                        .x_u = adjusted_bounds(BoundKind::XUpper),
                        .d_l = adjusted_bounds(BoundKind::SLower),
                        .d_u = adjusted_bounds(BoundKind::SUpper),
                        .count = count};
}

OwnedVector VozizCalculatedQuantities::adjusted_bounds(BoundKind kind) const {
  const Group& group = groups_[kind];
  OwnedVector result = group.bounds->make_new();
  // Picks from x or s the entries that have a bound of this kind, so that they line up with the
  // bounds and slacks below.
  group.expansion->trans_mult_vector(1.0, *require_trial().primal(kind), 0.0, *result);
  const std::vector<double> primal = read_flat(*result);
  const std::vector<double> safe_slack = read_flat(trial_slack(kind));
  const double sign = slack_sign(kind);

  // The other bounds are copied: to recompute them from their slacks would cancel digits.
  std::vector<double> bounds = read_flat(*group.bounds);
  for (std::size_t i = 0; i < bounds.size(); ++i) {
    // A slack that was kept equals this difference, and a raised one exceeds it. For the sign 1
    // with primal and bound both 1 and a safe slack of 1e-10, the bound moves out to 1 − 1e-10.
    const bool raised = safe_slack[i] > sign * (primal[i] - bounds[i]);
    if (raised) bounds[i] = primal[i] - sign * safe_slack[i];
  }
  write_flat(*result, bounds);
  return result;
}

void VozizCalculatedQuantities::compute_slack_step(BoundKind kind, const IteratesVector& delta,
                                                   Vector& out) const {
  // The bound is constant and drops out of the change of a slack, which leaves sign·delta for the
  // bounded entries.
  groups_[kind].expansion->trans_mult_vector(slack_sign(kind), *delta.primal(kind), 0.0, out);
}

double VozizCalculatedQuantities::primal_frac_to_the_bound(double tau,
                                                           const IteratesVector& delta) const {
  // Starts from the full step; each kind of bound can only shorten it.
  double alpha = 1.0;
  for (const BoundKind kind : kBoundKinds) {
    const Vector& slacks = curr_slack(kind);
    if (slacks.dim() == 0) continue;
    Vector& step = work_vector(kind);
    compute_slack_step(kind, delta, step);
    alpha = min_ignoring_nan(alpha, slacks.frac_to_bound(tau, step));
  }
  return alpha;
}

// The multipliers themselves must stay positive, so unlike the primal rule this one needs no slack
// step and no work vector.
double VozizCalculatedQuantities::dual_frac_to_the_bound(double tau,
                                                         const IteratesVector& delta) const {
  const IteratesVector& curr = require_curr();
  double alpha = 1.0;
  for (const BoundKind kind : kBoundKinds) {
    const Vector& multiplier = *curr.multiplier(kind);
    alpha = min_ignoring_nan(alpha, multiplier.frac_to_bound(tau, *delta.multiplier(kind)));
  }
  return alpha;
}

}  // namespace tarsel
