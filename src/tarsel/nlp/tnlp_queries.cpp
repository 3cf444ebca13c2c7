/*
 * Each query allocates zero-filled arrays sized from the problem's dimensions, lets the `TNLP`
 * write into them through one callback, and hands them back by value. A refused bounds or
 * starting-point request becomes an empty optional, while a failed constraint evaluation still
 * returns a full-length list.
 */
#include "tarsel/nlp/tnlp_queries.h"

#include <algorithm>

#include "base/extrema.h"

namespace tarsel {
namespace {

std::vector<double> zeros(Index count) { return std::vector<double>(count); }

}  // namespace

std::optional<ProblemBounds> query_bounds(TNLP& tnlp, const NlpInfo& info) {
  ProblemBounds bounds{zeros(info.n), zeros(info.n), zeros(info.m), zeros(info.m)};
  if (!tnlp.get_bounds_info({bounds.x_l, bounds.x_u, bounds.g_l, bounds.g_u})) return std::nullopt;
  return bounds;
}

std::optional<StartingPoint> query_starting_point(TNLP& tnlp, const NlpInfo& info,
                                                  StartingValues wanted) {
  StartingPoint start{zeros(info.n), zeros(info.n), zeros(info.n), zeros(info.m)};
  // `Primal` asks for x alone, `ConstraintMultipliers` for lambda alone, and `AllMultipliers` for
  // lambda with both z arrays. All four arrays are passed at full size whichever flags are set.
  const StartingPointBuffers request{
      .x = start.x,
      .z_l = start.z_l,
      .z_u = start.z_u,
      .lambda = start.lambda,
      .init_x = wanted == StartingValues::Primal,
      .init_z = wanted == StartingValues::AllMultipliers,
      .init_lambda = wanted != StartingValues::Primal,
  };
  if (!tnlp.get_starting_point(request)) return std::nullopt;
  return start;
}

std::vector<double> query_constraints(TNLP& tnlp, Index m, std::span<const double> x, bool new_x) {
  std::vector<double> g = zeros(m);
  // The fill covers the whole list, so values written before the failure do not survive.
  if (!tnlp.eval_g(x, new_x, g)) std::fill(g.begin(), g.end(), base::kNaN);
  return g;
}

}  // namespace tarsel
