/*
 * Runs the inner restoration solver and, if it succeeds, makes its point the outer run's trial
 * iterate. The bound multipliers are moved by a damped Newton step, and the constraint multipliers
 * are estimated by least squares or set to zero. The order matters: x and s must be in
 * `data.trial` before the bound multipliers are computed, and those before the estimate, which is
 * made at the complete restored point.
 */
#include "tarsel/restoration/min_c1_nrm_restoration_phase.h"

#include <string_view>

#include "base/extrema.h"
#include "tarsel/linalg/dense_vector.h"
#include "tarsel/nlp/voziz_nlp.h"
#include "tarsel/observability/log.h"
#include "tarsel/state/calculated_quantities.h"

namespace tarsel {
namespace {

constexpr std::string_view kSpanTarget = "tarsel_restoration::min_c_1nrm";

/// The Newton step for slack ∘ z = μ, were the way to the trial point one primal step.
OwnedVector complementarity_step(const VozizCalculatedQuantities& cq, BoundKind kind, double mu) {
  const Vector& z = *cq.require_curr().multiplier(kind);
  const Vector& slack = cq.curr_slack(kind);
  OwnedVector step = slack.make_new_copy();
  // The vector now holds the decrease of the slack. With slack 2, trial slack 1, z = 3 and μ =
  // 0.5, the lines from here give 1, 3, 3.5, 1.75 and finally −1.25. The division needs slacks
  // that are not zero.
  step->axpy(-1.0, cq.trial_slack(kind));
  step->element_wise_multiply(z);
  step->add_scalar(mu);
  step->element_wise_divide(slack);
  step->axpy(-1.0, z);
  return step;
}

}  // namespace

MinC1NrmRestorationPhase::MinC1NrmRestorationPhase(const AlgorithmOptions& options,
                                                   LinearSolverFactory backends,
                                                   const RestoSettings& settings)
    : settings_(settings),
      inner_solver_(options, settings, std::move(backends)),
      eq_mult_calculator_(options.hessian_approximation == HessianApproximation::Exact) {}

RestorationOutcome MinC1NrmRestorationPhase::perform_restoration(
    VozizData& data, const VozizCalculatedQuantities& cq, VozizNlp& /*nlp*/,
    AugSystemSolver& aug_solver) {
  const log::Span span(kSpanTarget, "restoration");
  // The filter serves a single restoration: the exchange leaves the member empty, so a later call
  // has none unless `set_outer_filter` is called again.
  const RestoResult result = inner_solver_.solve(
      data, cq, std::exchange(outer_filter_, std::nullopt), print_iterations_, debugger_);
  iteration_count_ = result.outcome == RestorationOutcome::Failed ? 0 : result.iter;
  if (result.outcome == RestorationOutcome::CpuTimeExceeded ||
      result.outcome == RestorationOutcome::WallTimeExceeded) {
    // The solve ends here, so it reports the iteration at which it stopped.
    data.iter_count = result.iter;
  }
  // Without a restored point no trial iterate is built, and the caller gets the outcome as it is.
  if (result.outcome != RestorationOutcome::Restored) return result.outcome;

  data.trial = data.curr;
  // Has to precede the multipliers, because `complementarity_step` reads the slacks of the trial
  // point.
  data.trial->x = result.x;
  data.trial->s = result.s;
  restore_bound_multipliers(data, cq);
  restore_constraint_multipliers(data, cq, aug_solver);
  // The main loop adds one, so that its next row has the number of the last restoration row.
  data.iter_count = result.iter - 1;
  data.alpha_char = 'R';
  return RestorationOutcome::Restored;
}

void MinC1NrmRestorationPhase::restore_bound_multipliers(
    VozizData& data, const VozizCalculatedQuantities& cq) const {
  const IteratesVector& curr = cq.require_curr();
  PerBoundKind<OwnedVector> z;  // The steps at first, then the multipliers that they lead to.
  double alpha = 1.0;
  for (const BoundKind kind : kBoundKinds) {
    z[kind] = complementarity_step(cq, kind, data.mu);
    // All kinds share one step length, the smallest that any of them allows, and 1 at most.
    alpha = base::min_ignoring_nan(alpha, curr.multiplier(kind)->frac_to_bound(data.tau, *z[kind]));
  }
  double largest = 0.0;
  for (const BoundKind kind : kBoundKinds) {
    // Turns the step into curr + alpha · step; a multiplier of 3 with step −1.25 and alpha 1
    // becomes 1.75.
    z[kind]->add_one_vector(1.0, *curr.multiplier(kind), alpha);
    largest = base::max_ignoring_nan(largest, z[kind]->amax());
  }
  // A separate loop, since `largest` must cover all kinds first: one entry above the threshold
  // resets every bound multiplier to 1.
  for (const BoundKind kind : kBoundKinds) {
    if (largest > settings_.bound_mult_reset_threshold) z[kind]->set(1.0);
    data.trial->multiplier(kind) = std::move(z[kind]);
  }
}

void MinC1NrmRestorationPhase::restore_constraint_multipliers(VozizData& data,
                                                              const VozizCalculatedQuantities& cq,
                                                              AugSystemSolver& aug_solver) {
  const VozizNlp& nlp = cq.nlp();
  const double threshold = settings_.constr_mult_reset_threshold;
  auto y_c = std::make_shared<DenseVector>(nlp.n_c());
  auto y_d = std::make_shared<DenseVector>(nlp.n_d());
  bool estimated = false;
  // No estimate is made if the threshold is not positive, if there are as many equalities as
  // variables, or if there are no constraints.
  if (threshold > 0.0 && nlp.n_c() != nlp.n_x() && nlp.n_c() + nlp.n_d() > 0) {
    std::swap(data.curr, data.trial);  // The estimate is made at the current iterate.
    estimated = eq_mult_calculator_.calculate_multipliers(data, cq, nlp, aug_solver, *y_c, *y_d);
    // Swapped back whether or not the estimate succeeded, so that the multipliers below go into
    // the restored point.
    std::swap(data.curr, data.trial);
  }
  // A skipped or failed estimate is treated like one that is too large. Both groups are zeroed
  // together: with a threshold of 1000, maxima of 5 and 2000 clear y_c as well.
  if (!estimated || base::max_ignoring_nan(y_c->amax(), y_d->amax()) > threshold) {
    y_c->set(0.0);
    y_d->set(0.0);
  }
  data.trial->y_c = std::move(y_c);
  data.trial->y_d = std::move(y_d);
}

std::unique_ptr<RestorationPhase> make_restoration_phase(const AlgorithmOptions& options,
                                                         LinearSolverFactory backends) {
  // No `RestoSettings` are passed, so the defaults apply.
  return std::make_unique<MinC1NrmRestorationPhase>(options, std::move(backends));
}

}  // namespace tarsel
