/*
 * Lowers μ in steps once the barrier error is small enough relative to it, and keeps τ in line by
 * writing both through set_mu. Unlike the adaptive strategy, it stores μ in data itself, because
 * the loop compares the error with the μ just set.
 */
#include "tarsel/algorithm/mu/monotone_mu_update.h"

#include <cmath>

#include "base/extrema.h"
#include "tarsel/state/calculated_quantities.h"

namespace tarsel {

using base::max_ignoring_nan;
using base::min_ignoring_nan;

void MonotoneMuUpdate::initialize(VozizData& data) {
  const double mu_max = settings_.mu_max > 0.0 ? settings_.mu_max : Settings{}.mu_max;
  set_mu(data, min_ignoring_nan(settings_.mu_init, mu_max));
}

double MonotoneMuUpdate::update_barrier_parameter(VozizData& data,
                                                  const VozizCalculatedQuantities& cq,
                                                  VozizNlp& /*nlp*/,
                                                  PdSearchDirCalc* /*calculator*/) {
  // The first update after construction leaves a tiny-step flag as it is.
  if (keep_mu_once_) {
    keep_mu_once_ = false;
  } else if (data.tiny_step_flag) {
    // This barrier problem cannot be solved any better, whatever its error.
    if (decrease_mu(data)) data.tiny_step_flag = false;
  } else {
    while (cq.curr_barrier_error() <= settings_.barrier_tol_factor * data.mu) {
      if (!decrease_mu(data) || !settings_.mu_allow_fast_monotone_decrease) break;
    }
  }
  return data.mu;
}

bool MonotoneMuUpdate::decrease_mu(VozizData& data) const {
  // The barrier problem for this μ is solved only where the original one is.
  const double sufficient =
      min_ignoring_nan(data.tol, settings_.compl_inf_tol) / (settings_.barrier_tol_factor + 1.0);
  // With both tolerances at 1e-4 and factor 10, μ stops at about 9.1e-6.
  const double floor =
      max_ignoring_nan(max_ignoring_nan(settings_.mu_target, settings_.mu_min), sufficient);
  const double factor =
      min_ignoring_nan(settings_.mu_linear_decrease_factor,
                       std::pow(data.mu, settings_.mu_superlinear_decrease_power - 1.0));
  const double candidate = max_ignoring_nan(data.mu * factor, floor);
  // Refuses a candidate that is not lower, so a μ already below the floor is never raised and the
  // loop ends.
  if (!(candidate < data.mu)) return false;
  set_mu(data, candidate);
  return true;
}

void MonotoneMuUpdate::set_mu(VozizData& data, double mu) const {
  data.mu = mu;
  data.tau = max_ignoring_nan(settings_.tau_min, 1.0 - mu);
}

}  // namespace tarsel
