/*
 * An update first picks the mode from the progress test and the tiny-step flag, then branches.
 * Free mode records the iterate, sets τ and passes the oracle's answer through a safeguard; fixed
 * mode starts from the average complementarity on entry and afterwards lowers the stored μ. The μ
 * range and the reference infeasibility are taken once and kept until initialize, so later choices
 * depend on the iterates at which they were taken. μ is returned for the caller to store and read
 * back from data.mu at the next update, while τ is written directly.
 */
#include "tarsel/algorithm/mu/adaptive_mu_update.h"

#include <cmath>
#include <utility>

#include "base/extrema.h"
#include "base/number_text.h"
#include "tarsel/algorithm/mu/loqo_mu_oracle.h"
#include "tarsel/algorithm/mu/probing_mu_oracle.h"
#include "tarsel/common/timing_statistics.h"
#include "tarsel/observability/debug_switch.h"
#include "tarsel/observability/log.h"
#include "tarsel/state/calculated_quantities.h"

namespace tarsel {
namespace {

using base::max_ignoring_nan;
using base::min_ignoring_nan;

std::string e3(double value) { return base::exponent_text(value, 3); }

}  // namespace

AdaptiveMuUpdate::AdaptiveMuUpdate(const Settings& settings)
    : settings_(settings),
      quality_function_oracle_(settings.quality_function),
      trace_modes_(debug_switch_is_on("TARSEL_DBG_AMU", log::kMu)),
      trace_guard_(debug_switch_is_on("TARSEL_DBG_ORACLE", log::kMu)),
      progress_(settings.globalization) {}

// Assigning a new object drops the range, the reference infeasibility, the recorded progress and
// the mode, so a second run starts like the first.
void AdaptiveMuUpdate::initialize(VozizData& data) {
  *this = AdaptiveMuUpdate(settings_);
  // Placeholders: the first update chooses both from the starting point.
  data.mu = 1.0;
  data.tau = 0.0;
}

double AdaptiveMuUpdate::update_barrier_parameter(VozizData& data,
                                                  const VozizCalculatedQuantities& cq,
                                                  VozizNlp& nlp, PdSearchDirCalc* calculator) {
  // Without bounds there is no complementarity to steer, so both parameters go straight to their
  // minimum, and mode and range stay untouched.
  if (cq.require_curr().bound_count() == 0) {
    data.mu = settings_.mu_min;
    data.tau = settings_.tau_min;
    return data.mu;
  }
  if (!range_) range_ = first_range(cq.curr_avrg_compl());

  // The flag is consumed in either mode, so one tiny step influences one update only.
  const bool tiny_step = std::exchange(data.tiny_step_flag, false);
  // A tiny step forces the switch to fixed mode or, if that is already active, a decrease of μ.
  const bool forced =
      tiny_step && settings_.globalization.kind != AdaptiveMuGlobalization::NeverMonotoneMode;
  const bool was_free = std::exchange(free_mode_, !forced && progress_.passes(cq));
  if (free_mode_) return choose_freely(data, cq, nlp, calculator);

  // Traced before the switch, because enter_fixed_mode may replace the current iterate.
  if (was_free && trace_modes_) trace_fixed_mode_entry(data, cq, forced, tiny_step);
  // Entry derives μ from the complementarity; later fixed iterations continue from the stored μ. τ
  // follows the new value: with the default minimum, μ = 0.001 gives τ = 0.999 and μ = 0.1 gives
  // 0.99.
  const double mu = was_free ? enter_fixed_mode(data, cq) : next_fixed_mu(data.mu, cq, tiny_step);
  data.tau = max_ignoring_nan(settings_.tau_min, 1.0 - mu);
  return mu;
}

// With the defaults, a first average of 0.5 gives an upper end of 500. Raising that end to at
// least mu_min keeps the two ends from crossing.
MuRange AdaptiveMuUpdate::first_range(double avrg_compl) const {
  const double scale = avrg_compl > 0.0 ? avrg_compl : settings_.mu_init;
  return {.min = settings_.mu_min,
          .max = max_ignoring_nan(settings_.mu_max_fact * scale, settings_.mu_min)};
}

double AdaptiveMuUpdate::choose_freely(VozizData& data, const VozizCalculatedQuantities& cq,
                                       VozizNlp& nlp, PdSearchDirCalc* calculator) {
  progress_.record(cq, data.iter_count);
  if (settings_.adaptive_mu_restore_previous_iterate) previous_iterate_ = data.curr;
  // τ must be set before the oracle is asked, since a QualityFunction copies data.tau when it is
  // built.
  data.tau = max_ignoring_nan(settings_.tau_min, 1.0 - cq.curr_nlp_error());

  if (settings_.mu_oracle == MuOracle::Probing &&
      is_unfit_for_probing(data, cq.curr_avrg_compl())) {
    // The oracle is skipped and the old μ handed back, because the request for restoration takes
    // the place of a new choice.
    data.restoration_requested = true;
    return data.mu;
  }
  return safeguarded(ask_oracle(data, cq, nlp, calculator), cq);
}

double AdaptiveMuUpdate::ask_oracle(VozizData& data, const VozizCalculatedQuantities& cq,
                                    VozizNlp& nlp, PdSearchDirCalc* calculator) const {
  std::optional<double> mu;
  if (calculator != nullptr && settings_.mu_oracle == MuOracle::QualityFunction) {
    const ScopedTimer timer = timed(data.timing, TimedTask::QualityFunctionSearch);
    mu = quality_function_oracle_.calculate_mu(*range_, data, cq, nlp, *calculator);
  } else if (calculator != nullptr && settings_.mu_oracle == MuOracle::Probing) {
    const ProbingMuOracle oracle(settings_.quality_function.sigma_max);
    mu = oracle.calculate_mu(*range_, data, cq, nlp, *calculator);
  }
  // No value means that the rule below is the configured one, that there is no calculator, or that
  // the chosen oracle failed.
  if (mu) return *mu;

  const double avrg_compl = cq.curr_avrg_compl();
  // An average of 0 counts as perfectly centered; the rule then yields 0, which the range lifts to
  // its minimum.
  const double xi = avrg_compl > 0.0 ? cq.curr_min_compl() / avrg_compl : 1.0;
  return loqo_mu_oracle(*range_, avrg_compl, xi);
}

// μ alone is no measure for the complementarity: a good probe puts it orders of magnitude lower
// than one step can follow, and before the first probe it is a placeholder.
bool AdaptiveMuUpdate::is_unfit_for_probing(const VozizData& data, double avrg_compl) {
  // The average is remembered on every call, even if the guard is off. The first call has nothing
  // to compare with and never rejects. With factor 1e4, μ = 1e-6 and a previous average of 1e-3,
  // the limit is 10.
  const std::optional<double> before = std::exchange(last_probed_compl_, avrg_compl);
  const double factor = settings_.probing_iterate_quality_factor;
  const bool unfit = before && data.mu > 0.0 && factor > 0.0 &&
                     avrg_compl > factor * max_ignoring_nan(data.mu, *before);
  if (unfit && trace_guard_) {
    log::debug(log::kMu,
               "[TS_PROBE_GUARD] iter={} curr_mu={} avrg_compl={} ratio={} > factor={} → "
               "request_resto",
               data.iter_count, e3(data.mu), e3(avrg_compl), e3(avrg_compl / data.mu), e3(factor));
  }
  return unfit;
}

double AdaptiveMuUpdate::safeguarded(double mu, const VozizCalculatedQuantities& cq) {
  const Infeasibility now{.dual = cq.curr_dual_infeasibility(),
                          .primal = cq.curr_primal_infeasibility()};
  // References of at least 1 avoid division by zero and keep a tiny initial infeasibility from
  // inflating the ratios.
  if (!reference_) {
    reference_ = {.dual = max_ignoring_nan(now.dual, 1.0),
                  .primal = max_ignoring_nan(now.primal, 1.0)};
  }
  // If the dual infeasibility fell from 50 to 5 and the primal one from 10 to 2, the larger share,
  // 0.2, scales the lower limit for μ.
  if (settings_.globalization.kind != AdaptiveMuGlobalization::KktError) {
    const double remaining =
        max_ignoring_nan(now.dual / reference_->dual, now.primal / reference_->primal);
    mu = max_ignoring_nan(mu, settings_.adaptive_mu_safeguard_factor * remaining);
  }
  // The range is applied last, so its maximum outranks the safeguard. Unlike MuRange::clamp, this
  // turns a NaN μ into the minimum.
  return min_ignoring_nan(max_ignoring_nan(mu, range_->min), range_->max);
}

double AdaptiveMuUpdate::enter_fixed_mode(VozizData& data,
                                          const VozizCalculatedQuantities& cq) const {
  // Filled only if restoring is enabled; the copy stays in place, so a later entry without a newer
  // free iterate could use it again.
  if (previous_iterate_) {
    data.trial = previous_iterate_;
    data.accept_trial_point();
  }
  return range_->clamp(settings_.adaptive_mu_monotone_init_factor * cq.curr_avrg_compl());
}

double AdaptiveMuUpdate::next_fixed_mu(double mu, const VozizCalculatedQuantities& cq,
                                       bool tiny_step) const {
  // With factor 10 and μ = 0.01, μ is kept while the barrier error exceeds 0.1; a tiny step skips
  // this test.
  if (!tiny_step && cq.curr_barrier_error() > settings_.barrier_tol_factor * mu) return mu;
  // With the defaults, 0.1 falls linearly to 0.02, but 0.01 falls superlinearly to 0.001; the two
  // rules meet at μ = 0.04.
  return range_->clamp(min_ignoring_nan(settings_.mu_linear_decrease_factor * mu,
                                        std::pow(mu, settings_.mu_superlinear_decrease_power)));
}

// The logged new_mu is the value before clamping, computed from the iterate that was current
// before a possible restore.
void AdaptiveMuUpdate::trace_fixed_mode_entry(const VozizData& data,
                                              const VozizCalculatedQuantities& cq, bool forced,
                                              bool tiny_step) const {
  const double avrg_compl = cq.curr_avrg_compl();
  log::debug(log::kMu,
             "[AMU] iter={} free->fixed: curr_mu={} theta={} f={} nlp_err={} margin={} "
             "avrg_compl={} new_mu={} | filter={} | force_no_progress={} tiny={}",
             data.iter_count, e3(data.mu), e3(cq.curr_constraint_violation()), e3(cq.curr_f()),
             e3(cq.curr_nlp_error()), e3(progress_.margin(cq)), e3(avrg_compl),
             e3(settings_.adaptive_mu_monotone_init_factor * avrg_compl), progress_.filter_text(),
             forced, tiny_step);
}

}  // namespace tarsel
