/*
 * Sets up one timer for each task and prints their elapsed times as a table. The enumerators of
 * `TimedTask` index both the timers and the labels, so a task added or moved in the enum needs the
 * same change in the labels.
 */
#include "tarsel/common/timing_statistics.h"

#include <string_view>

#include "base/format.h"

namespace tarsel {

TimingStatistics::TimingStatistics(bool reported, Timer::Clocks overall) {
  // The fill covers the overall timer as well, so that one must get its own clocks afterwards.
  timers_.fill(Timer(reported ? Timer::Clocks::Monotonic : Timer::Clocks::None));
  (*this)[TimedTask::OverallAlgorithm] = Timer(overall);
}

std::string timing_statistics_report(const TimingStatistics& timing) {
  static constexpr std::string_view kLabels[] = {
      "OverallAlgorithm....................:", " InitializeIterates.................:",
      " UpdateHessian......................:", " OutputIteration....................:",
      " UpdateBarrierParameter.............:", " ComputeSearchDirection.............:",
      " ComputeAcceptableTrialPoint........:", " AcceptTrialPoint...................:",
      " CheckConvergence...................:", "LinearSystemFactorization...........:",
      "LinearSystemBackSolve...............:", "QualityFunctionSearch...............:",
      "TotalFunctionEvaluations............:", " ObjectiveFunctionEvaluations.......:",
      " ObjectiveGradientEvaluations.......:", " ConstraintEvaluations..............:",
      " ConstraintJacobianEvaluations......:", " LagrangianHessianEvaluations.......:",
  };
  std::string report = "\nTiming Statistics:\n";
  for (std::size_t task = 0; task < std::size(kLabels); ++task) {
    // Elapsed time is the one clock that the reported tasks read. It fills ten columns, so 1.5
    // prints as five spaces and "1.500s".
    report += base::format("{:<42} {:>10.3f}s\n", kLabels[task],
                           timing[static_cast<TimedTask>(task)].total_mono_time());
  }
  return report;
}

}  // namespace tarsel
