/*
 * Prepares the first iterate of a run that may already have one. An iterate with values is taken
 * without a push off its bounds; one without values serves only as a shape, which the problem's
 * own point and multipliers fill. Both paths then meet at the optional multiplier cap and the
 * optional replacement of μ.
 */
#include "tarsel/algorithm/init/warm_start_iterate_initializer.h"

#include <utility>

#include "tarsel/algorithm/init/starting_point.h"
#include "tarsel/nlp/voziz_nlp.h"
#include "tarsel/state/voziz_data.h"

namespace tarsel {
namespace {

/// `v` limited to [lo, hi]. NaN becomes hi.
SharedVector clamp_vector(const Vector& v, double lo, double hi) {
  OwnedVector result = v.make_new_copy();
  const OwnedVector limit = v.make_new();
  limit->set(hi);
  result->element_wise_min(*limit);
  limit->set(lo);
  result->element_wise_max(*limit);
  return result;
}

// Bound multipliers may not be negative, so their range starts at 0: with a cap of 1e6, −3e6 in
// y_c becomes −1e6, while −2 in a bound multiplier becomes 0.
void cap_multipliers(IteratesVector& point, double cap) {
  point.y_c = clamp_vector(*point.y_c, -cap, cap);
  point.y_d = clamp_vector(*point.y_d, -cap, cap);
  for (const BoundKind kind : kBoundKinds) {
    point.multiplier(kind) = clamp_vector(*point.multiplier(kind), 0.0, cap);
  }
}

}  // namespace

bool WarmStartIterateInitializer::set_initial_iterates(VozizData& data,
                                                       const VozizCalculatedQuantities& /*cq*/,
                                                       VozizNlp& nlp,
                                                       AugSystemSolver& /*aug_solver*/) {
  // Even a start from the problem's own point needs curr, for the shape of the blocks.
  if (!data.curr) return false;
  if (!data.curr->has_values()) {
    IterateBlocks point = user_starting_point(nlp, *data.curr);
    move_to_interior(
        point, nlp, {settings_.warm_start_bound_push, settings_.warm_start_bound_frac},
        {settings_.warm_start_slack_bound_push, settings_.warm_start_slack_bound_frac});
    nlp.get_starting_constraint_multipliers(*point.y_c, *point.y_d);
    nlp.get_starting_bound_multipliers(*point.z_l, *point.z_u, *point.v_l, *point.v_u);
    data.curr = IteratesVector::from_blocks(std::move(point));
  }
  if (settings_.warm_start_mult_init_max > 0.0) {
    cap_multipliers(*data.curr, settings_.warm_start_mult_init_max);
  }
  if (settings_.warm_start_target_mu > 0.0) data.mu = settings_.warm_start_target_mu;
  return true;
}

}  // namespace tarsel
