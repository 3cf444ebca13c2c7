#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "tarsel/application/solve_statistics.h"
#include "tarsel/common/journalist.h"
#include "tarsel/common/options_list.h"
#include "tarsel/common/status.h"
#include "tarsel/linsol/linear_solver_factory.h"
#include "tarsel/sqp/warm_start.h"
#include "tarsel/state/iterates_vector.h"

namespace tarsel {

class DumpContext;
class RestorationPhase;
class SolveRun;
class SolverDebugger;
class TimingStatistics;
class TNLP;
struct AlgorithmOptions;

/// Called with the run of an interior-point solve that succeeded, at least to the acceptable
/// level, before the problem receives its solution. Keeping the pointer keeps the state, the
/// problem and the KKT factor alive.
using ConvergenceHook = std::function<void(const std::shared_ptr<SolveRun>&)>;

/// Makes the restoration phase of one solve, given the settings and backends of its inner runs.
using RestorationFactory =
    std::function<std::unique_ptr<RestorationPhase>(const AlgorithmOptions&, LinearSolverFactory)>;

/// The minimum-infeasibility restoration.
[[nodiscard]] RestorationFactory default_restoration_factory();

/// An iterate of an earlier run of the same problem, to be used in place of the starting point.
struct WarmRestart {
  IteratesVector iterate;
  double mu = 0.0;
};

/// The configuration and the outcome of nonlinear solves: set options, attach what is needed,
/// call `optimize_tnlp`, read `statistics`. It is cheap to make and serves one thread at a time.
struct VozizApplication {
  OptionsList options;
  Journalist journalist;
  RestorationFactory restoration_factory = default_restoration_factory();  ///< May be emptied.
  ConvergenceHook convergence_hook;
  std::shared_ptr<DumpContext> diagnostics;
  bool history_enabled = false;
  bool serial_factorization = false;  ///< For solves that already run side by side.

  /// Makes the main backend of every interior-point run, reruns and penalty passes included, that
  /// `linear_solver_factory` does not serve; when empty, each run builds a new one. Restoration
  /// phases always get new backends.
  LinearSolverFactory lasting_solver_factory;

  // Each of these three serves only the next interior-point run.
  LinearSolverFactory linear_solver_factory;
  std::shared_ptr<SolverDebugger> debugger;
  std::optional<WarmRestart> warm_restart;

  /// Serves only the next SQP run; in the numbering and the units of the user's problem.
  std::optional<sqp::SqpWarmStart> sqp_warm_start;
  /// Of the latest SQP run that reported a solution, if it had one; in the user's numbering.
  std::optional<qp::WorkingSet> final_working_set;

  /// Of the solve whose solution the problem received last.
  SolveStatistics statistics;
  /// Of the latest interior-point run, if there has been one.
  std::shared_ptr<const TimingStatistics> timing;
};

/// Solves `problem` by the method that the options select, with their fallbacks. The problem
/// receives its solution through `finalize_solution`, unless it was rejected before the first
/// iteration.
ApplicationStatus optimize_tnlp(VozizApplication& application,
                                const std::shared_ptr<TNLP>& problem);

}  // namespace tarsel
