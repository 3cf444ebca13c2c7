#pragma once

#include <optional>

#include "tarsel/convex/kkt_setup.h"
#include "tarsel/convex/result.h"

namespace tarsel::convex {

/// Solves a series of QPs with one sparsity structure by the plain loop, with the KKT matrix
/// ordered and analysed only once.
class QpFactorization {
 public:
  /// Nothing when the KKT matrix of `base` cannot be factored.
  [[nodiscard]] static std::optional<QpFactorization> create(const ConvexProblem& base,
                                                             const ConvexSettings& settings);

  /// A problem whose sizes, matrix patterns or finite bounds differ from the base's gives
  /// `NumericalFailure`.
  [[nodiscard]] ConvexResult solve_cached(const ConvexProblem& problem,
                                          const ConvexWarmStart* warm = nullptr);

 private:
  QpFactorization(KktSetup kkt, const ConvexSettings& settings);

  KktSetup kkt_;
  ConvexSettings settings_;
};

}  // namespace tarsel::convex
