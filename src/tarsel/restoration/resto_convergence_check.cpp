/*
 * Decides after each restoration iteration whether the run goes on. The run can end by the usual
 * error test, by reducing the original violation far enough at a point that the outer filter
 * accepts, or at a limit. Iterations are counted in `own_iterations_`, apart from the number that
 * the caller passes.
 */
#include "tarsel/restoration/resto_convergence_check.h"

#include <utility>

#include "base/number_text.h"
#include "tarsel/nlp/voziz_nlp.h"
#include "tarsel/observability/debug_switch.h"
#include "tarsel/restoration/orig_residuals.h"
#include "tarsel/restoration/resto_blocks.h"
#include "tarsel/state/voziz_data.h"

namespace tarsel {

RestoConvergenceCheck::RestoConvergenceCheck(const OptErrorConvCheck::Settings& tolerances,
                                             VozizNlp& orig_nlp, Goal goal,
                                             const TimingStatistics* solve_timing)
    : base_(tolerances),
      orig_nlp_(orig_nlp),
      goal_(std::move(goal)),
      solve_timing_(solve_timing),
      max_iter_(tolerances.max_iter),
      max_cpu_time_(tolerances.max_cpu_time),
      max_wall_time_(tolerances.max_wall_time) {}

ConvergenceStatus RestoConvergenceCheck::status_from_error(int /*iteration*/, double error) {
  if (own_iterations_ >= max_iter_) return ConvergenceStatus::MaxIter;
  // Each call counts as one iteration, so it must be made once per iteration. With a limit of 3,
  // the base check sees 0, 1 and 2, and the fourth call returns `MaxIter`.
  return base_.status_from_error(own_iterations_++, error);
}

ConvergenceStatus RestoConvergenceCheck::check_convergence(int iteration, const VozizData& data,
                                                           const VozizCalculatedQuantities& /*cq*/,
                                                           double error) {
  const ConvergenceStatus status = status_from_error(iteration, error);
  // The iteration limit takes precedence over the goal, while any other ending gives way to it.
  // The time limits are looked at last, when nothing else ends the run.
  if (status == ConvergenceStatus::MaxIter) return status;
  if (reaches_goal(iteration, data.curr.value())) return ConvergenceStatus::Converged;
  if (status != ConvergenceStatus::Continue) return status;
  return time_limit_status(solve_timing_, max_cpu_time_, max_wall_time_);
}

bool RestoConvergenceCheck::reaches_goal(int iteration, const IteratesVector& iterate) const {
  // Written as a negation so that a NaN `kappa_resto` also switches the goal off.
  if (iteration < 1 || !(goal_.kappa_resto > 0.0)) return false;
  const double violation = OrigResiduals::at(iterate, orig_nlp_).violation();
  const double threshold = goal_.kappa_resto * goal_.orig_curr_inf_pr;
  // With `kappa_resto` = 0.9 and an original violation of 2, at most 1.8 may be left. A NaN
  // violation compares false and does not reach the goal.
  const bool reduced = violation <= threshold;
  if (debug_switch_is_on("TARSEL_DBG_RESTO_KAPPA", log::kRestoration)) {
    log::debug(log::kRestoration,
               "[TS_RESTO_KAPPA] iter={} orig_trial_inf_pr={} orig_curr_inf_pr={} kappa_resto={} "
               "threshold={} guard_passes={}",
               iteration, base::exponent_text(violation, 6),
               base::exponent_text(goal_.orig_curr_inf_pr, 6),
               base::exponent_text(goal_.kappa_resto, 3), base::exponent_text(threshold, 6),
               reduced);
  }
  // Without a filter the reduction alone decides. The objective is evaluated only after this test,
  // when the filter needs it.
  if (!reduced || !goal_.outer_filter) return reduced;
  const double objective = orig_nlp_.eval_f(block_of(*iterate.x, kOrigBlock));
  return goal_.outer_filter->accepts({.theta = violation, .phi = objective});
}

}  // namespace tarsel
