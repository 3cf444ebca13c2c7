// Soft restoration. Where backtracking fails, the Newton direction may still reduce the error of
// the primal-dual system. Following it is far cheaper than the restoration phase, and often soon
// leads to a point that the acceptor takes.

#include <cmath>

#include "base/extrema.h"
#include "tarsel/algorithm/line_search/backtracking_line_search.h"
#include "tarsel/state/calculated_quantities.h"

namespace tarsel {
namespace {

bool trial_point_reduces_error(const VozizCalculatedQuantities& cq, double mu, double factor) {
  const double current = cq.curr_primal_dual_system_error(mu);
  const double trial = cq.trial_primal_dual_system_error(mu);
  return std::isfinite(trial) && trial <= factor * current;
}

}  // namespace

bool BacktrackingLineSearch::continue_soft_restoration(const Search& search) {
  if (++*soft_resto_iter_count_ <= settings_.max_soft_resto_iters) {
    acceptor_->init_this_line_search(search.cq, search.delta);
    if (soft_restoration_step(search)) return true;
  }
  soft_resto_iter_count_.reset();
  search.record_failure(0.0, 0);
  return false;
}

bool BacktrackingLineSearch::soft_restoration_step(const Search& search) {
  const double factor = settings_.soft_resto_pderror_reduction_factor;
  if (factor == 0.0) return false;
  VozizData& data = search.data;
  const VozizCalculatedQuantities& cq = search.cq;
  const double alpha = base::min_ignoring_nan(cq.primal_frac_to_the_bound(data.tau, search.delta),
                                              cq.dual_frac_to_the_bound(data.tau, search.delta));
  data.trial = trial_point(*data.curr, search.delta, alpha, alpha, alpha);
  const std::optional<Measures> trial = search.trial_measures();
  if (!trial) return false;

  // A step length of 0 promises no descent, so any sufficient progress will do.
  if (acceptor_->check_trial_point(0.0, search.current_reference(), *trial)) {
    soft_resto_iter_count_.reset();
    search.record_step(alpha, alpha, 'S', 1);
    return true;
  }
  if (!trial_point_reduces_error(cq, data.mu, factor)) return false;
  if (!soft_resto_iter_count_) soft_resto_iter_count_ = 0;
  search.record_step(alpha, alpha, 's', 1);
  return true;
}

}  // namespace tarsel
