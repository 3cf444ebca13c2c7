/*
 * Chooses how far to move along a search direction and leaves the chosen point in data.trial.
 * Normally step lengths are tried from the largest allowed downwards; the acceptor judges a trial
 * point by its constraint violation and barrier objective against those of the current one, and
 * the first trial may be repaired by a second-order correction. The measures of the trial point
 * depend on data.trial, so a point must be placed before it is measured. If no length is accepted,
 * the filter is augmented and soft restoration gets its turn.
 */
#include "tarsel/algorithm/line_search/backtracking_line_search.h"

#include <cmath>
#include <utility>

#include "base/extrema.h"
#include "base/number_text.h"
#include "tarsel/kkt/pd_search_dir_calc.h"
#include "tarsel/observability/debug_switch.h"
#include "tarsel/observability/log.h"
#include "tarsel/state/calculated_quantities.h"

namespace tarsel {
namespace {

/// The correction changes only the constraint residuals of the right-hand side.
constexpr int kSocMethod = 0;

// For alpha_primal = 0.5 and alpha_dual = 0.8, BoundMult and Max give 0.8, Min and Primal give
// 0.5, and Full gives 1.
double multiplier_step_length(AlphaForY rule, double alpha_primal, double alpha_dual) {
  switch (rule) {
    case AlphaForY::BoundMult:
      return alpha_dual;
    case AlphaForY::Full:
      return 1.0;
    case AlphaForY::Min:
      return base::min_ignoring_nan(alpha_primal, alpha_dual);
    case AlphaForY::Max:
      return base::max_ignoring_nan(alpha_primal, alpha_dual);
    case AlphaForY::Primal:
      break;
  }
  return alpha_primal;
}

char upper_case(char letter) {
  return letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
}

void trace_step(const VozizData& data, const Measures& reference, const Measures& trial) {
  using base::exponent_text;
  log::debug(log::kLineSearch,
             "[TS_LS] iter={} mu={} alpha={} alpha_d={} mode={} theta={} theta_trial={} phi={} "
             "phi_trial={} n_steps={}",
             data.iter_count, exponent_text(data.mu, 3), exponent_text(data.alpha_primal, 3),
             exponent_text(data.alpha_dual, 3), data.alpha_char, exponent_text(reference.theta, 6),
             exponent_text(trial.theta, 6), exponent_text(reference.phi, 6),
             exponent_text(trial.phi, 6), data.ls_trials - 1);
}

}  // namespace

BacktrackingLineSearch::BacktrackingLineSearch(const Settings& settings,
                                               std::unique_ptr<BacktrackingLSAcceptor> acceptor)
    : settings_(settings),
      acceptor_(std::move(acceptor)),
      trace_(debug_switch_is_on("TARSEL_DBG_LS", log::kLineSearch)) {}

bool BacktrackingLineSearch::find_acceptable_trial_point(
    VozizData& data, const VozizCalculatedQuantities& cq, const IteratesVector& delta,
    VozizNlp& nlp, PdSearchDirCalc* search_dir, double alpha_primal_max, double alpha_dual_max) {
  if (!data.curr) return false;
  const Search search{data, cq, delta, nlp, search_dir, alpha_primal_max, alpha_dual_max};
  // This path neither measures the point nor tells the acceptor about it.
  if (settings_.accept_every_trial_step) {
    place_trial_point(search, alpha_primal_max);
    search.record_step(alpha_primal_max, alpha_dual_max, ' ', 1);
    return true;
  }
  // An ongoing soft restoration takes over the whole search, so neither the watchdog nor the
  // acceptor is set up for it here.
  if (soft_resto_iter_count_) return continue_soft_restoration(search);

  update_watchdog(search);
  // The acceptor must know this direction before either path below offers it a point.
  acceptor_->init_this_line_search(cq, delta);
  return watchdog_ ? take_watchdog_step(search) : backtrack(search, alpha_primal_max);
}

bool BacktrackingLineSearch::backtrack(const Search& search, double first_alpha) {
  const LineSearchReference reference = search.current_reference();
  const StepSizeOutcome outcome = try_step_sizes(search, reference, first_alpha);
  if (outcome.accepted) {
    // Counts the searches in a row that needed a shorter step; a corrected first trial has index 0
    // and so ends the series too.
    shortened_iter_count_ = outcome.trial_index == 0 ? 0 : shortened_iter_count_ + 1;
    return true;
  }
  search.record_failure(outcome.alpha, outcome.trial_index + 1);
  // record_failure has dropped the trial point, but the reference was taken beforehand and
  // describes the current one.
  acceptor_->augment_filter(reference.point);
  return soft_restoration_step(search);
}

BacktrackingLineSearch::StepSizeOutcome BacktrackingLineSearch::try_step_sizes(
    const Search& search, const LineSearchReference& reference, double first_alpha) {
  const double alpha_min =
      base::max_ignoring_nan(acceptor_->calculate_alpha_min(reference), settings_.alpha_min_floor);
  // This stands as the result if first_alpha is already below alpha_min and no length is tried.
  StepSizeOutcome last{.accepted = false, .trial_index = 0, .alpha = first_alpha};
  double alpha = first_alpha;
  // With first_alpha = 1, a factor of 0.5 and alpha_min = 0.2, the lengths 1, 0.5 and 0.25 are
  // tried; 0.125 ends the loop, and last keeps index 2 and alpha 0.25.
  for (int index = 0; index < settings_.max_trials && alpha >= alpha_min; ++index) {
    last = {.accepted = false, .trial_index = index, .alpha = alpha};
    place_trial_point(search, alpha);
    // A point with a non-finite measure is neither judged nor corrected, only followed by a
    // shorter step.
    if (const std::optional<Measures> trial = search.trial_measures()) {
      last.accepted = offer_trial_point(search, reference, *trial, alpha, index) ||
                      (index == 0 && try_second_order_correction(search, reference, trial->theta));
      if (last.accepted) break;
    }
    alpha *= settings_.alpha_red_factor;
  }
  return last;
}

bool BacktrackingLineSearch::try_second_order_correction(const Search& search,
                                                         const LineSearchReference& reference,
                                                         double theta_trial) {
  // A correction aims at the constraint violation, so there is no use for it when the trial step
  // has already lowered that.
  if (search.search_dir == nullptr || theta_trial < reference.point.theta) return false;
  VozizData& data = search.data;
  const VozizCalculatedQuantities& cq = search.cq;
  const OwnedVector c_soc = cq.curr_c().make_new_copy();
  const OwnedVector dms_soc = cq.curr_d_minus_s().make_new_copy();

  double alpha = search.alpha_primal_max;
  for (int count = 0; count < settings_.max_soc; ++count) {
    // The trial residuals have to be gathered before data.trial is replaced below. Each round adds
    // them to alpha times the former sum: c = 4, alpha = 0.5 and a trial residual of 1 give 3.
    c_soc->add_one_vector(1.0, cq.trial_c(), alpha);
    dms_soc->add_one_vector(1.0, cq.trial_d_minus_s(), alpha);
    const std::optional<IteratesVector> step = search.search_dir->compute_soc_step(
        data, cq, search.nlp, *c_soc, *dms_soc, alpha, kSocMethod);
    if (!step) return false;

    alpha = cq.primal_frac_to_the_bound(data.tau, *step);
    const double alpha_dual = cq.dual_frac_to_the_bound(data.tau, *step);
    data.trial.reset();
    data.trial = trial_point(*data.curr, *step, alpha, alpha, alpha_dual);
    const std::optional<Measures> trial = search.trial_measures();
    if (!trial) return false;

    // The corrected point must keep the promise of the step that it replaces.
    if (acceptor_->check_trial_point(search.alpha_primal_max, reference, *trial)) {
      const char letter =
          acceptor_->update_for_next_iteration(search.alpha_primal_max, reference, *trial);
      search.record_step(alpha, alpha_dual, upper_case(letter), 1);
      return true;
    }
    // Another round must pay off: with kappa_soc = 0.99 and a former violation of 2, it takes a
    // new one of at most 1.98.
    if (trial->theta > settings_.kappa_soc * theta_trial) return false;
    theta_trial = trial->theta;
  }
  return false;
}

void BacktrackingLineSearch::place_trial_point(const Search& search, double alpha) const {
  // Backtracking shortens the primal step, and the step of y where alpha_for_y ties it to alpha;
  // the bound multipliers keep the full alpha_dual_max.
  const double alpha_y =
      multiplier_step_length(settings_.alpha_for_y, alpha, search.alpha_dual_max);
  VozizData& data = search.data;
  data.trial.reset();  // Its memory serves the next one.
  data.trial = trial_point(*data.curr, search.delta, alpha, alpha_y, search.alpha_dual_max);
}

bool BacktrackingLineSearch::offer_trial_point(const Search& search,
                                               const LineSearchReference& reference,
                                               const Measures& trial, double alpha,
                                               int trial_index) {
  if (!acceptor_->check_trial_point(alpha, reference, trial)) return false;
  const char letter = acceptor_->update_for_next_iteration(alpha, reference, trial);
  search.record_step(alpha, search.alpha_dual_max, letter, trial_index + 1);
  // Comes after record_step, because the trace reads the step lengths and the trial count from
  // data.
  if (trace_) trace_step(search.data, reference.point, trial);
  return true;
}

LineSearchReference BacktrackingLineSearch::Search::current_reference() const {
  return {.point = {.theta = cq.curr_constraint_violation(), .phi = cq.curr_barrier_obj()},
          .grad_phi_d = cq.curr_grad_barr_t_delta(*delta.x, *delta.s)};
}

std::optional<Measures> BacktrackingLineSearch::Search::trial_measures() const {
  const Measures trial{.theta = cq.trial_constraint_violation(), .phi = cq.trial_barrier_obj()};
  if (!std::isfinite(trial.theta) || !std::isfinite(trial.phi)) return std::nullopt;
  return trial;
}

void BacktrackingLineSearch::Search::record_step(double alpha_primal, double alpha_dual,
                                                 char letter, int trials) const {
  data.alpha_primal = alpha_primal;
  data.alpha_dual = alpha_dual;
  data.alpha_char = letter;
  data.ls_trials = trials;
}

void BacktrackingLineSearch::Search::record_failure(double last_alpha, int trials) const {
  data.trial.reset();
  record_step(last_alpha, 0.0, 'R', trials);
}

}  // namespace tarsel
