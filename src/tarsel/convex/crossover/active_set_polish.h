#pragma once

#include <optional>

#include "tarsel/convex/result.h"
#include "tarsel/convex/settings.h"

namespace tarsel::convex {

/// Solves a linear program by the active-set method: from the rows that are active at `interior`
/// and, failing that, from a cold start. Nothing unless one of the two ends optimal.
[[nodiscard]] std::optional<ConvexResult> active_set_polish(const ConvexProblem& problem,
                                                            const ConvexResult& interior,
                                                            BackendPolicy policy);

}  // namespace tarsel::convex
