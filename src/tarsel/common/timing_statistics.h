#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "tarsel/common/timer.h"

namespace tarsel {

/// The timed tasks of a solve, in the order of the report. They overlap.
enum class TimedTask {
  OverallAlgorithm,
  InitializeIterates,
  UpdateHessian,
  OutputIteration,
  UpdateBarrierParameter,
  ComputeSearchDirection,
  ComputeAcceptableTrialPoint,
  AcceptTrialPoint,
  CheckConvergence,
  LinearSystemFactorization,
  LinearSystemBackSolve,
  QualityFunctionSearch,
  TotalFunctionEvaluations,
  ObjectiveFunctionEvaluations,
  ObjectiveGradientEvaluations,
  ConstraintEvaluations,
  ConstraintJacobianEvaluations,
  LagrangianHessianEvaluations,
};

/// One timer for each task of a solve.
class TimingStatistics {
 public:
  /// `OverallAlgorithm` always runs, on `overall`, because the time limits are held against it.
  /// The other tasks are read only by the report, and run only if there will be one.
  explicit TimingStatistics(bool reported = true, Timer::Clocks overall = Timer::Clocks::All);

  Timer& operator[](TimedTask task) { return timers_[static_cast<std::size_t>(task)]; }
  const Timer& operator[](TimedTask task) const { return timers_[static_cast<std::size_t>(task)]; }

 private:
  std::array<Timer, static_cast<std::size_t>(TimedTask::LagrangianHessianEvaluations) + 1> timers_;
};

/// Times a task for the length of a scope, if there is a record to time it in.
inline ScopedTimer timed(TimingStatistics* timing, TimedTask task) {
  return ScopedTimer(timing != nullptr ? &(*timing)[task] : nullptr);
}

/// The "Timing Statistics" table of elapsed seconds.
std::string timing_statistics_report(const TimingStatistics& timing);

}  // namespace tarsel
