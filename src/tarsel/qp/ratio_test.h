#pragma once

#include <optional>
#include <span>

#include "tarsel/common/types.h"
#include "tarsel/qp/range.h"

namespace tarsel::qp {

/// A constraint that a step approaches.
struct RatioCandidate {
  Index constraint;
  ActiveStatus side;  ///< The code that it takes if it blocks.
  double alpha;       ///< The step length at which it is reached.
  double pivot;       ///< The rate of approach, which is positive.
};

/// A step length in [0, 1] and the constraint that prevents a longer one, if any.
struct BlockedStep {
  double alpha = 1.0;
  std::optional<RatioCandidate> blocking = std::nullopt;
};

/// Stops at the first of the nearest candidates.
[[nodiscard]] BlockedStep first_minimum_ratio_test(std::span<const RatioCandidate> candidates);

/// Lets every candidate be passed by `tau`, and among those that then block takes the largest
/// pivot, or at equal pivots the lowest constraint number. The step is positive even at a
/// degenerate vertex, which prevents cycling.
[[nodiscard]] BlockedStep expanding_ratio_test(std::span<const RatioCandidate> candidates,
                                               double tau, double feas_tol);

}  // namespace tarsel::qp
