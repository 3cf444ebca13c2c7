#pragma once

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "tarsel/convex/result.h"
#include "tarsel/convex/settings.h"

namespace tarsel::convex {

using SharedProblem = std::shared_ptr<const ConvexProblem>;

/// Solves independent QPs side by side on the process-wide pool, each as a single solve would but
/// with serial factorizations. Result i, and warm start i if there are any, belong to problem i.
[[nodiscard]] std::vector<ConvexResult> solve_batch(
    std::span<const SharedProblem> problems, const ConvexSettings& settings,
    const std::optional<std::vector<ConvexWarmStart>>& warm_starts = std::nullopt);

/// One copy of `base` for each linear objective in `cs`.
[[nodiscard]] std::vector<SharedProblem> multi_rhs_problems(const ConvexProblem& base,
                                                            std::vector<std::vector<double>> cs);

}  // namespace tarsel::convex
