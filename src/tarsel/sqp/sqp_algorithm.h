#pragma once

#include <cstdint>
#include <optional>

#include "tarsel/linsol/linear_solver_factory.h"
#include "tarsel/qp/kkt_solver.h"
#include "tarsel/sqp/kkt_residuals.h"
#include "tarsel/sqp/nlp_view.h"
#include "tarsel/sqp/options.h"
#include "tarsel/sqp/warm_start.h"

namespace tarsel::sqp {

enum class SqpTermination : std::uint8_t {
  Converged,
  MaxIterations,
  QpInfeasible,
  LineSearchFailed,
  InvalidNumber,  ///< A function or a derivative is not finite at the iterate.
};

/// The end of a run. The objective and the residuals are those of the final iterate.
struct SqpOutcome {
  SqpTermination termination;
  SqpWarmStart iterate;
  double objective;
  KktResiduals residuals;
  Index iterations;
};

/// Sequential quadratic programming: each iteration solves a quadratic model by the active-set
/// method, from the working set of the last one, and searches along its solution.
class SqpAlgorithm {
 public:
  SqpAlgorithm(const SqpOptions& options, const LinearSolverFactory& make_backend)
      : options_(options), kkt_solver_(make_backend()) {}

  /// `warm_start` is in the numbering of `nlp`. Without one, the run begins at the problem's
  /// starting point with zero multipliers.
  [[nodiscard]] base::Expected<SqpOutcome, SqpError> optimize_with_warm_start(
      SqpNlpView& nlp, std::optional<SqpWarmStart> warm_start);

 private:
  SqpOptions options_;
  qp::QpKktSolver kkt_solver_;
};

}  // namespace tarsel::sqp
