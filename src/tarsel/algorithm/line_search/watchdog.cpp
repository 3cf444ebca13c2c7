// The watchdog of the line search. Many shortened steps in a row suggest that the acceptor is too
// strict for the problem, so a few full steps are taken on trust. They stand if one of them ends at
// a point that is acceptable to the iterate where they began.

#include <utility>

#include "tarsel/algorithm/line_search/backtracking_line_search.h"
#include "tarsel/state/calculated_quantities.h"

namespace tarsel {

void BacktrackingLineSearch::update_watchdog(const Search& search) {
  if (last_mu_ != search.data.mu) {
    // The saved measures belong to another barrier problem.
    watchdog_.reset();
    shortened_iter_count_ = 0;
    last_mu_ = search.data.mu;
  }
  const int trigger = settings_.watchdog_shortened_iter_trigger;
  if (!watchdog_ && trigger > 0 && shortened_iter_count_ >= trigger) {
    watchdog_ = Watchdog{.iterate = *search.data.curr,
                         .delta = search.delta,
                         .reference = search.current_reference()};
    shortened_iter_count_ = 0;
  }
}

bool BacktrackingLineSearch::take_watchdog_step(const Search& search) {
  const double alpha = search.alpha_primal_max;
  place_trial_point(search, alpha);
  const std::optional<Measures> trial = search.trial_measures();
  if (!trial) return return_to_watchdog_iterate(search);

  if (offer_trial_point(search, watchdog_->reference, *trial, alpha, 0)) {
    watchdog_.reset();
    return true;
  }
  if (++watchdog_->trial_count > settings_.watchdog_trial_iter_max) {
    return return_to_watchdog_iterate(search);
  }
  search.record_step(alpha, search.alpha_dual_max, 'w', 1);
  return true;
}

bool BacktrackingLineSearch::return_to_watchdog_iterate(const Search& search) {
  const Watchdog saved = *std::exchange(watchdog_, std::nullopt);
  VozizData& data = search.data;
  data.curr = saved.iterate;

  // The full step is known to fail, and the factorization that a correction would need is gone.
  const Search retry{.data = data,
                     .cq = search.cq,
                     .delta = saved.delta,
                     .nlp = search.nlp,
                     .search_dir = nullptr,
                     .alpha_primal_max = search.cq.primal_frac_to_the_bound(data.tau, saved.delta),
                     .alpha_dual_max = search.cq.dual_frac_to_the_bound(data.tau, saved.delta)};
  return backtrack(retry, settings_.alpha_red_factor * retry.alpha_primal_max);
}

}  // namespace tarsel
