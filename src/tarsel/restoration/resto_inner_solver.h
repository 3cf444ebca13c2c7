#pragma once

#include <optional>
#include <utility>

#include "tarsel/algorithm/algorithm_builder.h"
#include "tarsel/algorithm/restoration_phase.h"
#include "tarsel/restoration/resto_settings.h"

namespace tarsel {

/// Where a restoration run has ended, in the variables of the original problem.
struct RestoResult {
  RestorationOutcome outcome = RestorationOutcome::Failed;
  SharedVector x;
  SharedVector s;
  int iter = 0;  ///< The last iteration number, which continues the outer numbering.
};

/// Runs the interior-point method on the restoration problem of an iterate. Every run has
/// strategies and a linear solver of its own. Of the user's limits it keeps only those on the time
/// of the whole solve, and it knows nothing of the user's callback.
class RestoInnerSolver {
 public:
  /// `options` are those of the outer run.
  RestoInnerSolver(const AlgorithmOptions& options, const RestoSettings& settings,
                   LinearSolverFactory backends)
      : options_(options), settings_(settings), backends_(std::move(backends)) {}

  /// Starts from the current iterate of the outer run. `debugger` may be null.
  [[nodiscard]] RestoResult solve(const VozizData& outer, const VozizCalculatedQuantities& outer_cq,
                                  std::optional<OuterFilter> outer_filter, bool print_iterations,
                                  SolverDebugger* debugger) const;

 private:
  [[nodiscard]] AlgorithmOptions inner_options() const;
  [[nodiscard]] AlgorithmStrategies build_strategies(const VozizData& outer,
                                                     const VozizCalculatedQuantities& outer_cq,
                                                     std::optional<OuterFilter> outer_filter) const;

  AlgorithmOptions options_;
  RestoSettings settings_;
  LinearSolverFactory backends_;
};

}  // namespace tarsel
