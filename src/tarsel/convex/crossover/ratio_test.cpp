#include "tarsel/convex/crossover/ratio_test.h"

#include <algorithm>
#include <cmath>

namespace tarsel::convex {
namespace {

constexpr double kSmallestPivot = 1e-8;

/// The step, of either sign, at which a basic variable meets one of its bounds.
struct Breakpoint {
  double ratio;
  std::size_t row;
  VarStatus side;
  double pivot;  ///< |α|
  bool outward;  ///< Past this point the variable is outside the bound.

  /// A variable that sits on the bound has it ahead only when it moves outward.
  [[nodiscard]] bool lies_ahead() const {
    const double distance = ratio * pivot;
    return outward ? distance >= -kSimplexTolerance : distance > kSimplexTolerance;
  }
};

/// Visits the finite bounds of the basic variables that move, by position and lower one first.
template <class Visit>
void for_each_breakpoint(const SimplexState& state, const SimplexEdge& edge, Visit visit) {
  for (std::size_t i = 0; i < edge.d.size(); ++i) {
    const double alpha = edge.alpha(i);
    if (!(std::abs(alpha) > kSmallestPivot)) continue;
    const std::size_t p = state.basis()[i];
    for (const VarStatus side : {VarStatus::Lower, VarStatus::Upper}) {
      const double bound = state.bound(p, side);
      if (std::isinf(bound)) continue;
      visit(Breakpoint{.ratio = (state.x()[p] - bound) / alpha,
                       .row = i,
                       .side = side,
                       .pivot = std::abs(alpha),
                       .outward = (alpha > 0.0) == (side == VarStatus::Lower)});
    }
  }
}

/// The nearest of the breakpoints that `blocks` admits. A tie with the edge's end is a pivot.
template <class Blocks>
RatioOutcome nearest_breakpoint(const SimplexState& state, const SimplexEdge& edge, TieRule rule,
                                Blocks blocks) {
  RatioOutcome best{.step = edge.length};
  const auto wins_tie = [&](const Breakpoint& point) {
    if (!best.row) return true;
    if (rule == TieRule::LargestPivot) return point.pivot > std::abs(edge.d[*best.row]);
    return state.basis()[point.row] < state.basis()[*best.row];
  };
  for_each_breakpoint(state, edge, [&](const Breakpoint& point) {
    if (!blocks(point)) return;
    const double ratio = std::max(point.ratio, 0.0);
    const bool nearer = ratio < best.step - kSimplexTolerance;
    const bool tied = std::abs(ratio - best.step) <= kSimplexTolerance;
    if (nearer || (tied && wins_tie(point))) best = {ratio, point.row, point.side};
  });
  return best;
}

}  // namespace

RatioOutcome feasible_ratio_test(const SimplexState& state, const SimplexEdge& edge, TieRule rule) {
  return nearest_breakpoint(state, edge, rule,
                            [](const Breakpoint& point) { return point.outward; });
}

RatioOutcome short_step_ratio_test(const SimplexState& state, const SimplexEdge& edge) {
  return nearest_breakpoint(state, edge, TieRule::LowestIndex,
                            [](const Breakpoint& point) { return point.lies_ahead(); });
}

RatioOutcome long_step_ratio_test(const SimplexState& state, const SimplexEdge& edge,
                                  double slope) {
  std::vector<Breakpoint> ahead;
  for_each_breakpoint(state, edge, [&](const Breakpoint& point) {
    if (point.lies_ahead() && point.ratio < edge.length) ahead.push_back(point);
  });
  std::ranges::stable_sort(ahead, {}, &Breakpoint::ratio);
  for (const Breakpoint& point : ahead) {
    slope += point.pivot;
    if (slope >= -kSimplexTolerance) return {std::max(point.ratio, 0.0), point.row, point.side};
  }
  return {.step = edge.length};
}

}  // namespace tarsel::convex
