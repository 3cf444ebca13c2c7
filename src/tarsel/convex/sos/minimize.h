#pragma once

#include <cstddef>
#include <optional>

#include "tarsel/convex/result.h"
#include "tarsel/convex/sos/extraction.h"

namespace tarsel::convex {

struct SosResult {
  double lower_bound = 0.0;  ///< Certified only when the status is `Optimal`.
  ConvexStatus status = ConvexStatus::NumericalFailure;
  SosExtraction extraction{};
};

/// Bounds a polynomial problem from below by one relaxation and extracts its global minimizers if
/// it can. When the moments are not flat a second relaxation that favours a low rank is tried; the
/// bound and the status stay those of the first. Throws `ProblemTooLarge`.
[[nodiscard]] SosResult sos_minimize(SosProblem problem, std::optional<std::size_t> order);

}  // namespace tarsel::convex
