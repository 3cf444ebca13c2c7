// The way from the main loop into the restoration phase and back.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "base/number_text.h"
#include "tarsel/algorithm/voziz_algorithm.h"
#include "tarsel/common/timer.h"
#include "tarsel/observability/debug_switch.h"

namespace tarsel {
namespace {

constexpr int kTraceDigits = 6;

// Adds in 64 bits, where two ints cannot overflow, and caps the result: the largest int plus 1
// stays the largest int. Only the upper end is capped, as the callers add up counts.
int saturating_sum(int a, int b) {
  return static_cast<int>(
      std::min<std::int64_t>(std::int64_t{a} + b, std::numeric_limits<int>::max()));
}

}  // namespace

// An empty Ending lets the main loop go on. A stop at entry skips the restoration altogether,
// whereas a stop at exit overrides whatever ending the restoration produced.
VozizAlgorithm::Ending VozizAlgorithm::invoke_restoration() {
  if (debugger_stops(DebuggerEvent::RestorationEntry)) return SolverReturn::UserRequestedStop;
  const Ending ending = hand_over();
  if (debugger_stops(DebuggerEvent::RestorationExit)) return SolverReturn::UserRequestedStop;
  return ending;
}

VozizAlgorithm::Ending VozizAlgorithm::hand_over() {
  // Measured before the restoration can move the iterate, because the filter and the verdict on a
  // cycle refer to the point of entry.
  const Measures entry{.theta = cq_.curr_constraint_violation(), .phi = cq_.curr_barrier_obj()};
  if (debug_switch_is_on("TARSEL_DBG_RESTO")) {
    log::debug(log::kAlgorithm, "RESTO_ENTRY iter={} theta={} barr={} near_feas_ct={}",
               data_.iter_count, base::exponent_text(entry.theta, kTraceDigits),
               base::exponent_text(entry.phi, kTraceDigits),
               restoration_history_.feasible_entries());
  }

  // Both checks come before record_entry, so they judge the history without the present entry.
  if (restoration_history_.is_cycling(cq_.require_curr())) return end_cycle(entry.theta);
  if (restoration_history_.keeps_entering_feasible(entry.theta <= strategies_.conv_check->tol())) {
    // A point with a NaN or infinite objective must not be reported as acceptable, even if it is
    // feasible.
    return std::isfinite(cq_.curr_f()) ? SolverReturn::StopAtAcceptablePoint
                                       : SolverReturn::InvalidNumberDetected;
  }
  restoration_history_.record_entry(cq_.require_curr());
  // Comes before run_restoration_phase, which takes the outer filter from this same acceptor.
  strategies_.line_search.acceptor().augment_filter(entry);
  if (attached_.restoration_phase == nullptr) return SolverReturn::RestorationFailure;

  // Only `Restored` leaves the switch; each other outcome ends the run.
  switch (run_restoration_phase(entry)) {
    case RestorationOutcome::Restored:
      break;
    case RestorationOutcome::Failed:
      return end_after_failed_restoration();
    case RestorationOutcome::LocallyInfeasible:
      return SolverReturn::LocalInfeasibility;
    case RestorationOutcome::CpuTimeExceeded:
      return SolverReturn::CpuTimeExceeded;
    case RestorationOutcome::WallTimeExceeded:
      return SolverReturn::WallTimeExceeded;
  }
  // The recovered point must become the current iterate first, since record_recovery reads the
  // current one.
  accept_trial_point();
  restoration_history_.record_recovery(cq_.require_curr());
  return std::nullopt;
}

SolverReturn VozizAlgorithm::end_cycle(double theta) {
  // The objective is tested after the restore and so belongs to the acceptable point. If it is not
  // finite, the verdict below still uses `theta` from the entry, not from the restored point.
  if (restore_acceptable_point() && std::isfinite(cq_.curr_f())) {
    return SolverReturn::StopAtAcceptablePoint;
  }
  // With a factor of 10, a tolerance of 1e-8 and a floor of 1e-5, the threshold is 1e-5. A
  // violation of 1e-3 then counts as local infeasibility, one of 1e-6 as a failed step
  // computation.
  const double threshold =
      base::max_ignoring_nan(settings_.infeasibility_factor * strategies_.conv_check->tol(),
                             settings_.infeasibility_floor);
  return theta > threshold ? SolverReturn::LocalInfeasibility
                           : SolverReturn::ErrorInStepComputation;
}

RestorationOutcome VozizAlgorithm::run_restoration_phase(const Measures& entry) {
  // The caller must have made sure that a phase is attached.
  RestorationPhase& phase = *attached_.restoration_phase;
  phase.set_outer_filter(strategies_.line_search.acceptor().outer_filter(entry));
  phase.set_debugger(attached_.debugger);

  const double start = monotonic_time();
  const RestorationOutcome outcome = phase.perform_restoration(data_, cq_, nlp_, aug_solver());
  RestorationTotals& totals = restoration_totals_;
  // The totals grow whatever the outcome, so failed restorations count too.
  totals.seconds += monotonic_time() - start;
  totals.calls = saturating_sum(totals.calls, 1);
  totals.iterations = saturating_sum(totals.iterations, phase.iteration_count());
  return outcome;
}

SolverReturn VozizAlgorithm::end_after_failed_restoration() {
  if (restore_acceptable_point()) return SolverReturn::StopAtAcceptablePoint;
  // Reached only without an acceptable point, so the iterate judged here is the one the failed
  // phase left behind.
  return is_diverging() ? SolverReturn::DivergingIterates : SolverReturn::RestorationFailure;
}

// Goes through the trial point, so that `data_` takes over the stored iterate by its usual step.
// Without a stored point nothing changes and the answer is false.
bool VozizAlgorithm::restore_acceptable_point() {
  if (!acceptable_point_) return false;
  data_.trial = acceptable_point_;
  data_.accept_trial_point();
  return true;
}

}  // namespace tarsel
