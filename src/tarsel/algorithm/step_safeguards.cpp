/*
 * Guards the iterate around a step: it recognises steps too small to matter, moves bounds that the
 * trial point crowds, and pulls bound multipliers back towards μ / slack. slack_move reads the
 * trial point and correct_bound_multipliers rewrites the current one, so the first belongs before
 * acceptance and the second after it. Neither touches anything when its test finds nothing to
 * correct.
 */
#include "tarsel/algorithm/step_safeguards.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "base/extrema.h"
#include "tarsel/linalg/flat.h"
#include "tarsel/nlp/voziz_nlp.h"
#include "tarsel/observability/log.h"
#include "tarsel/state/calculated_quantities.h"

namespace tarsel {
namespace {

// Both vectors need the same block layout, since the blocks and entries of `point` are indexed by
// those of `step`. An empty step is negligible.
bool is_negligible(const Vector& step, const Vector& point, double tolerance) {
  const auto step_blocks = dense_blocks(step);
  const auto point_blocks = dense_blocks(point);
  for (std::size_t block = 0; block < step_blocks.size(); ++block) {
    const auto changes = step_blocks[block].values();
    const auto values = point_blocks[block].values();
    for (std::size_t i = 0; i < changes.size(); ++i) {
      // The 1 makes the test absolute near zero and relative for large entries: at a tolerance of
      // 1e-8, a change of 5e-7 passes beside 99 but not beside 0.
      if (std::abs(changes[i]) / (std::abs(values[i]) + 1.0) > tolerance) return false;
    }
  }
  return true;
}

/// Whether the products slack·multiplier are so far inside [μ/κ, κ·μ] that rounding cannot make
/// the clamp change anything. This is the usual case, and the products are needed anyway.
bool is_well_centred(const Vector& products, double mu, double kappa) {
  // Halving κ leaves a margin at both ends: with μ = 0.1 and κ = 10 the products must lie in
  // [0.02, 0.5], well inside [0.01, 1].
  const double safe_kappa = 0.5 * kappa;
  return products.amax() <= mu * safe_kappa && products.min() >= mu / safe_kappa;
}

}  // namespace

SharedVector clamp_against_slack(const Vector& multipliers, const Vector& slacks, double mu,
                                 double kappa) {
  std::vector<double> z = read_flat(multipliers);
  const std::vector<double> slack_values = read_flat(slacks);
  const std::size_t clamped_count = std::min(z.size(), slack_values.size());
  for (std::size_t i = 0; i < clamped_count; ++i) {
    const double slack =
        base::max_ignoring_nan(slack_values[i], std::numeric_limits<double>::min());
    // With μ = 0.1, κ = 10 and a slack of 0.5, the multiplier is held in [0.02, 2].
    const double lowest = mu / (kappa * slack);
    const double highest = (mu * kappa) / slack;
    if (z[i] < lowest) z[i] = lowest;
    if (z[i] > highest) z[i] = highest;
  }
  OwnedVector clamped = multipliers.make_new();
  write_flat(*clamped, z);
  return clamped;
}

bool is_tiny_step(const IteratesVector& curr, const IteratesVector& delta, double tolerance) {
  return is_negligible(*delta.x, *curr.x, tolerance) && is_negligible(*delta.s, *curr.s, tolerance);
}

void slack_move(const VozizData& data, const VozizCalculatedQuantities& cq) {
  if (!data.trial) return;
  const auto moved = cq.adjusted_trial_bounds();
  if (!moved) return;
  log::debug(log::kAlgorithm,
             "slack_move: {} slack(s) too small, adjusting variable bound(s) at iter {}",
             moved->count, data.iter_count);
  cq.nlp().adjust_variable_bounds(*moved->x_l, *moved->x_u, *moved->d_l, *moved->d_u);
}

void correct_bound_multipliers(VozizData& data, const VozizCalculatedQuantities& cq,
                               double kappa_sigma) {
  for (const BoundKind kind : kBoundKinds) {
    SharedVector& z = data.curr.value().multiplier(kind);
    // A kind without bounds has nothing to clamp, and a well centred one is spared the copy into
    // flat values and back.
    if (z->dim() == 0 || is_well_centred(cq.curr_compl(kind), data.mu, kappa_sigma)) continue;
    z = clamp_against_slack(*z, cq.curr_slack(kind), data.mu, kappa_sigma);
  }
}

}  // namespace tarsel
