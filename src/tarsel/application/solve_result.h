#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "tarsel/application/voziz_application.h"
#include "tarsel/nlp/tnlp.h"

namespace tarsel {

/// A final point in the numbering and the units of the user's problem.
struct Solution {
  SolverReturn ending = SolverReturn::Unassigned;
  std::vector<double> x;
  std::vector<double> z_l;
  std::vector<double> z_u;
  std::vector<double> lambda;
  std::vector<double> g = {};
  double objective = 0.0;

  /// Fills in g and the objective from the problem's own functions, with NaN where they fail.
  void evaluate(TNLP& problem);

  void hand_to(TNLP& problem) const;
};

/// A solve that has ended but not yet taken effect, so that a failed rerun can be discarded.
struct SolveResult {
  ApplicationStatus status;
  /// Absent if the problem was rejected before the first iteration; the rest is then empty too.
  std::optional<Solution> solution = std::nullopt;
  SolveStatistics statistics = {};
  std::shared_ptr<SolveRun> run = nullptr;
};

/// Makes `result` the answer: stores its statistics, calls the convergence hook, hands its
/// solution to the problem and prints the timing report.
ApplicationStatus publish(VozizApplication& application, TNLP& problem, SolveResult result);

/// Prints the timing report of a result that nobody else is to see, if reports are asked for.
void discard(const VozizApplication& application, SolveResult result);

/// Downgrades a success to the acceptable level if `kkt_fidelity_tol` is set and exceeded.
[[nodiscard]] ApplicationStatus apply_kkt_fidelity_check(const OptionsList& options,
                                                         ApplicationStatus status,
                                                         double unscaled_kkt_error);

[[nodiscard]] bool timing_report_wanted(const OptionsList& options);

}  // namespace tarsel
