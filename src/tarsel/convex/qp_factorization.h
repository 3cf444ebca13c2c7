#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "tarsel/convex/idle_rows.h"
#include "tarsel/convex/kkt_setup.h"
#include "tarsel/convex/result.h"
#include "tarsel/convex/unit_balance.h"
#include "tarsel/convex/verdict.h"

namespace tarsel::convex {

/// Solves a series of QPs with one sparsity structure by the plain loop, with the KKT matrix
/// ordered and analysed only once.
class QpFactorization {
 public:
  /// Nothing when the KKT matrix of `base` cannot be factored.
  [[nodiscard]] static std::optional<QpFactorization> create(const ConvexProblem& base,
                                                             const ConvexSettings& settings);

  /// A problem whose sizes, matrix patterns or finite bounds differ from the base's gives
  /// `NumericalFailure`, and so does one whose h is finite where the base's is +∞, unless that row
  /// binds nothing there either. A row that binds nothing is left out of the answer as in
  /// `solve_qp`, whether its h is +∞ or not, while the KKT matrix keeps the base's structure.
  [[nodiscard]] ConvexResult solve_cached(const ConvexProblem& problem,
                                          const ConvexWarmStart* warm = nullptr);

 private:
  QpFactorization(KktSetup kkt, const ConvexSettings& settings, std::size_t m_eq,
                  std::vector<bool> left_out);

  /// Solves `rows`, the program of `out` in the base's structure, with its `balance_units`,
  /// leaving out the rows of `out`.
  [[nodiscard]] ConvexResult solve_leaving_out(const IdleRows& out, const ConvexProblem& rows,
                                               const UnitBalance& balance,
                                               const ConvexWarmStart* warm);

  /// Solves `problem`, of the base's structure, with its `balance_units`.
  [[nodiscard]] ConvexResult solve_structured(const ConvexProblem& problem,
                                              const UnitBalance& balance, const CallerJudge& judge,
                                              const ConvexWarmStart* warm);

  KktSetup kkt_;
  ConvexSettings settings_;
  /// The base's equality rows, and which of its inequality rows have h = +∞; the KKT matrix leaves
  /// those out, and those without entries.
  std::size_t m_eq_;
  std::vector<bool> left_out_;
};

}  // namespace tarsel::convex
