/*
 * Judges trial points against a reference and then against a filter, and keeps state from one
 * search to the next. The bounds on θ are stored when the minimum step length is first calculated,
 * and the trial tests then read them. Once a point is accepted, the update decides whether its
 * reference joins the filter. Repeated acceptances that come right after a filter rejection empty
 * the filter, up to a set number of times.
 */
#include "tarsel/algorithm/line_search/filter_ls_acceptor.h"

#include <cmath>
#include <utility>

#include "base/environment.h"
#include "base/extrema.h"
#include "base/number_text.h"
#include "tarsel/observability/log.h"

namespace tarsel {
namespace {

using base::max_ignoring_nan;
using base::min_ignoring_nan;

/// Whether φ rises by at most `orders` powers of ten beyond its own size.
bool rise_is_moderate(double phi, double phi_trial, double orders) {
  // This return also keeps the argument of the last logarithm positive.
  if (phi_trial <= phi) return true;
  // The floor of one order covers small φ, even 0, whose logarithm is −∞. With `orders` = 5, φ =
  // 1000 may rise by 10^8 and φ = 0 by 10^6.
  const double own_orders = max_ignoring_nan(std::log10(std::abs(phi)), 1.0);
  return std::log10(phi_trial - phi) <= orders + own_orders;
}

}  // namespace

FilterLSAcceptor::FilterLSAcceptor(const Settings& settings)
    : settings_(settings),
      trace_(log::enabled(log::Level::Debug, log::kLineSearch) &&
             base::environment("TARSEL_DBG_LS") == "1"),
      filter_(settings.margins) {}

// The bounds on θ and the number of resets survive, so the cap on resets holds for the life of the
// object.
void FilterLSAcceptor::reset() {
  filter_.clear();
  count_successive_filter_rejections_ = 0;
  last_rejection_due_to_filter_ = false;
}

double FilterLSAcceptor::calculate_alpha_min(const LineSearchReference& reference) {
  const double theta = reference.point.theta;
  const double descent = -reference.grad_phi_d;
  // The helper answers the stored value if there is one, so later searches write back what the
  // first one fixed.
  theta_min_ = theta_min(theta);
  theta_max_ = theta_max(theta);

  // Below each of these step lengths, the linear model fails one of the acceptance tests.
  double alpha = settings_.margins.gamma_theta;
  if (descent > 0.0) {
    // The model lowers φ by α·descent, which must reach γ_φ·θ. With θ = 1, descent = 1 and γ_φ =
    // 1e-8 this gives 1e-8. At θ = 0 it gives 0, and so does the whole function.
    alpha = min_ignoring_nan(alpha, settings_.margins.gamma_phi * theta / descent);
    if (theta <= *theta_min_) {
      alpha = min_ignoring_nan(alpha, settings_.delta * std::pow(theta, settings_.s_theta) /
                                          std::pow(descent, settings_.s_phi));
    }
  }
  return settings_.alpha_min_frac * alpha;
}

bool FilterLSAcceptor::check_trial_point(double alpha, const LineSearchReference& reference,
                                         const Measures& trial) {
  // The flag is read and cleared before any test, so it speaks of the directly preceding trial
  // alone. A rejection by the reference leaves it cleared.
  const bool follows_filter_rejection = std::exchange(last_rejection_due_to_filter_, false);
  if (!is_acceptable_to_reference(alpha, reference, trial)) return false;
  if (!filter_.admits(trial)) {
    last_rejection_due_to_filter_ = true;
    return false;
  }
  count_acceptance(follows_filter_rejection);
  return true;
}

char FilterLSAcceptor::update_for_next_iteration(double alpha, const LineSearchReference& reference,
                                                 const Measures& trial) {
  // A step length of 0 never promises descent, so such a step always ends as 'h' and puts its
  // reference into the filter.
  if (promises_descent(alpha, reference) && armijo_holds(alpha, reference, trial)) return 'f';
  augment_filter(reference.point);
  return 'h';
}

void FilterLSAcceptor::augment_filter(const Measures& point) { filter_.add(point); }

std::optional<OuterFilter> FilterLSAcceptor::outer_filter(const Measures& point) const {
  // The filter is stored by value, so entries added here later do not reach the result.
  return OuterFilter{.filter = filter_, .reference = point};
}

void FilterLSAcceptor::set_theta_max_fact(double factor) {
  settings_.theta_max_fact = factor;
  // Without this the old limit would stay in force, as a stored value takes precedence over the
  // factor.
  theta_max_.reset();
}

double FilterLSAcceptor::theta_min(double theta) const {
  // With a first θ of 50 and a factor of 1e-4, points up to θ = 0.005 count as nearly feasible.
  return theta_min_.value_or(settings_.theta_min_fact * max_ignoring_nan(theta, 1.0));
}

double FilterLSAcceptor::theta_max(double theta) const {
  return theta_max_.value_or(settings_.theta_max_fact * max_ignoring_nan(theta, 1.0));
}

bool FilterLSAcceptor::promises_descent(double alpha, const LineSearchReference& reference) const {
  const double descent = -reference.grad_phi_d;
  // The sign is tested first because a negative number to a fractional power is NaN. With
  // exponents 2.3 and 1.1 and delta = 1, θ = 0.01 gives about 0.0063 on the right, which α = 0.5
  // with descent 1 exceeds.
  return descent > 0.0 && alpha * std::pow(descent, settings_.s_phi) >
                              settings_.delta * std::pow(reference.point.theta, settings_.s_theta);
}

bool FilterLSAcceptor::armijo_holds(double alpha, const LineSearchReference& reference,
                                    const Measures& trial) const {
  const double phi = reference.point.phi;
  return compare_le(trial.phi - phi, settings_.eta_phi * alpha * reference.grad_phi_d, phi);
}

bool FilterLSAcceptor::is_acceptable_to_reference(double alpha,
                                                  const LineSearchReference& reference,
                                                  const Measures& trial) const {
  const auto [theta, phi] = reference.point;
  if (trial.theta > theta_max(theta)) return false;
  // Here a gain in θ alone does not count. The limit on the rise of φ can be skipped, as Armijo
  // already asks for a decrease.
  if (theta <= theta_min(theta) && promises_descent(alpha, reference)) {
    return armijo_holds(alpha, reference, trial);
  }

  const bool rapid_inc_ok = rise_is_moderate(phi, trial.phi, settings_.obj_max_inc);
  const bool suff_progress_ok = filter_.improves_on(trial, reference.point);
  if (trace_) {
    const auto e3 = [](double value) { return base::exponent_text(value, 3); };
    log::debug(log::kLineSearch,
               "DBG_LS alpha={} theta={} phi={} d_phi={} theta_trial={} phi_trial={} theta_max={} "
               "rapid_inc_ok={} suff_progress_ok={}",
               e3(alpha), e3(theta), e3(phi), e3(reference.grad_phi_d), e3(trial.theta),
               e3(trial.phi), e3(theta_max(theta)), rapid_inc_ok, suff_progress_ok);
  }
  return rapid_inc_ok && suff_progress_ok;
}

// Old entries can hold up every step along a curved valley. Then the filter starts afresh.
void FilterLSAcceptor::count_acceptance(bool follows_filter_rejection) {
  // Once the resets are used up, the counter no longer matters and the filter only changes through
  // additions and outside resets.
  if (n_filter_resets_ >= settings_.max_filter_resets) return;
  if (!follows_filter_rejection) {
    count_successive_filter_rejections_ = 0;
  } else if (++count_successive_filter_rejections_ >= settings_.filter_reset_trigger) {
    reset();
    ++n_filter_resets_;
  }
}

}  // namespace tarsel
