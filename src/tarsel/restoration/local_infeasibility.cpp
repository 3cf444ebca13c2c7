/*
 * Judges from the way a restoration run ended whether its last point counts as locally infeasible.
 * Four tests cover different endings, and one that holds is enough. Each also demands that the
 * remaining violation pass the threshold of `violates`.
 */
#include "tarsel/restoration/local_infeasibility.h"

#include <cmath>
#include <string>

#include "base/extrema.h"
#include "base/number_text.h"
#include "tarsel/observability/debug_switch.h"

namespace tarsel {
namespace {

// A point is clearly infeasible beyond max(factor · tol, floor). The floor is higher for a run that
// has not converged.
constexpr double kViolationFactor = 100.0;
constexpr double kConvergedViolationFloor = 1e-4;
constexpr double kStalledViolationFloor = 1e-3;

constexpr double kConvergedErrorFactor = 10.0;  ///< Times tol.
constexpr double kNearlyStationaryError = 0.01;
constexpr int kEarliestStall = 30;
constexpr int kShortestCycle = 1000;

bool violates(const InnerRunEnd& end, double floor) {
  // With the converged floor, tol = 1e-8 gives max(1e-6, 1e-4) = 1e-4, so the floor decides; tol =
  // 1e-5 gives 1e-3 from the factor.
  return end.orig_inf_pr > base::max_ignoring_nan(kViolationFactor * end.outer_tol, floor);
}

bool has_converged_infeasible(const InnerRunEnd& end) {
  const bool converged =
      end.status == SolverReturn::Success || end.status == SolverReturn::StopAtAcceptablePoint;
  // Square problems are excluded from this test only; the other three do not look at `square`.
  return converged && !end.square && end.inner_kkt_err <= kConvergedErrorFactor * end.outer_tol &&
         violates(end, kConvergedViolationFloor);
}

bool has_stalled_near_stationary(const InnerRunEnd& end) {
  const bool stalled = end.status == SolverReturn::MaxiterExceeded ||
                       end.status == SolverReturn::RestorationFailure ||
                       end.status == SolverReturn::ErrorInStepComputation;
  // `iter` includes the outer iterations, so a run that began at 25 can pass after five steps of
  // its own.
  return stalled && end.iter >= kEarliestStall && end.inner_kkt_err <= kNearlyStationaryError &&
         violates(end, kStalledViolationFloor);
}

bool has_cycled(const InnerRunEnd& end) {
  // Counts the run's own steps instead, and asks nothing of the KKT error. Without the finiteness
  // test an infinite violation would pass.
  return end.status == SolverReturn::MaxiterExceeded && end.own_iterations >= kShortestCycle &&
         std::isfinite(end.orig_inf_pr) && violates(end, kStalledViolationFloor);
}

bool has_found_no_step(const InnerRunEnd& end) {
  // Like the stall test for this status, but it holds however large the KKT error is, provided
  // that the violation is finite.
  return end.status == SolverReturn::ErrorInStepComputation && end.iter >= kEarliestStall &&
         std::isfinite(end.orig_inf_pr) && violates(end, kStalledViolationFloor);
}

std::string traced(double value) { return base::exponent_text(value, 6); }

}  // namespace

bool is_locally_infeasible(const InnerRunEnd& end) {
  // All four are evaluated before they are joined, so that the trace can show each result.
  const bool strict = has_converged_infeasible(end);
  const bool alt = has_stalled_near_stationary(end);
  const bool cycle = has_cycled(end);
  const bool step_fail = has_found_no_step(end);
  const bool infeasible = strict || alt || cycle || step_fail;
  if (debug_switch_is_on("TARSEL_DBG_RESTO_LOCINF", log::kRestoration)) {
    log::debug(log::kRestoration,
               "[TS_RESTO_LOCINF] status={} iter={} inner_kkt_err={} orig_inf_pr={} outer_tol={} "
               "strict={} alt={} cycle={} step_fail={} → loc_inf={}",
               solver_return_name(end.status), end.iter, traced(end.inner_kkt_err),
               traced(end.orig_inf_pr), traced(end.outer_tol), strict, alt, cycle, step_fail,
               infeasible);
  }
  return infeasible;
}

}  // namespace tarsel
