/*
 * Answers a request for a starting point from the stored iterate if its sizes match, and otherwise
 * leaves it to the wrapped problem.
 */
#include "tarsel/batch/warm_start_tnlp.h"

#include <algorithm>

namespace tarsel {

bool WarmStartTnlp::get_starting_point(const StartingPointBuffers& start) {
  // This test must precede the copies, which write the whole source whatever the length of the
  // destination.
  if (!fits(start)) return CapturingTnlp::get_starting_point(start);
  if (start.init_x) std::ranges::copy(warm_.x, start.x.begin());
  if (start.init_z) {
    std::ranges::copy(warm_.mult_x_L, start.z_l.begin());
    std::ranges::copy(warm_.mult_x_U, start.z_u.begin());
  }
  if (start.init_lambda) std::ranges::copy(warm_.mult_g, start.lambda.begin());
  return true;
}

bool WarmStartTnlp::fits(const StartingPointBuffers& start) const {
  const bool z_fits =
      warm_.mult_x_L.size() == start.z_l.size() && warm_.mult_x_U.size() == start.z_u.size();
  const bool lambda_fits = warm_.mult_g.size() == start.lambda.size();
  // The size of x must match even if x is not requested; multipliers matter only when they are.
  return warm_.x.size() == start.x.size() && (z_fits || !start.init_z) &&
         (lambda_fits || !start.init_lambda);
}

}  // namespace tarsel
