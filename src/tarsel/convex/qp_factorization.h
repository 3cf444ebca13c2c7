#pragma once

#include <cstddef>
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

  /// A problem whose sizes, matrix patterns, finite bounds or rows with h = +∞ differ from the
  /// base's gives `NumericalFailure`.
  [[nodiscard]] ConvexResult solve_cached(const ConvexProblem& problem,
                                          const ConvexWarmStart* warm = nullptr);

 private:
  QpFactorization(KktSetup kkt, const ConvexSettings& settings, std::size_t m_eq,
                  std::size_t m_ineq);

  KktSetup kkt_;
  ConvexSettings settings_;
  /// The base's rows, those without entries or with h = +∞ among them, which the KKT matrix
  /// leaves out.
  std::size_t m_eq_;
  std::size_t m_ineq_;
};

}  // namespace tarsel::convex
