/*
 * Collects the figures of one iteration into a plain record, which the printed table and the
 * structured log event can both draw on. Most values are read straight from the run's data or its
 * calculated quantities; the step norm and the unscaled objective are worked out here. The event
 * also carries a word derived from the step letter.
 */
#include "tarsel/algorithm/iteration_summary.h"

#include <string_view>

#include "base/extrema.h"
#include "tarsel/nlp/voziz_nlp.h"
#include "tarsel/observability/log.h"
#include "tarsel/state/calculated_quantities.h"

namespace tarsel {
namespace {

double direction_norm(const VozizData& data) {
  if (!data.delta) return 0.0;
  // With 0.3 as the largest change in x and 2 as the largest in s, the norm is 2.
  return base::max_ignoring_nan(data.delta->x->amax(), data.delta->s->amax());
}

// Case matters here: 'S' and 's' give different words, while a letter such as ' ' or 'f' gives
// "none".
std::string_view restoration_kind(char alpha_char) {
  switch (alpha_char) {
    case 'R':
      return "hard";
    case 'S':
      return "soft_exit";
    case 's':
      return "soft_stay";
    default:
      return "none";
  }
}

}  // namespace

IterationSummary summarize_iteration(const VozizData& data, const VozizCalculatedQuantities& cq) {
  return {
      .iter = data.iter_count,
      .objective = unscaled_objective(cq),
      .inf_pr = cq.curr_primal_infeasibility(),
      .inf_du = cq.curr_dual_infeasibility(),
      .mu = data.mu,
      .d_norm = direction_norm(data),
      .regularization = data.regularization,
      .alpha_dual = data.alpha_dual,
      .alpha_primal = data.alpha_primal,
      .alpha_char = data.alpha_char,
      .ls_trials = data.ls_trials,
  };
}

double unscaled_objective(const VozizCalculatedQuantities& cq) {
  const double scaling = cq.nlp().obj_scaling();
  // With curr_f() = 3 and a scaling of 0.5, the user's objective is 6.
  return scaling != 0.0 ? cq.curr_f() / scaling : cq.curr_f();
}

void emit_iteration_event(const IterationSummary& summary) {
  log::event(log::Level::Info, log::kIteration, "",
             {
                 {"iter", summary.iter},
                 {"objective", summary.objective},
                 {"inf_pr", summary.inf_pr},
                 {"inf_du", summary.inf_du},
                 {"mu", summary.mu},
                 {"d_norm", summary.d_norm},
                 {"regularization", summary.regularization},
                 {"alpha_dual", summary.alpha_dual},
                 {"alpha_primal", summary.alpha_primal},
                 {"ls_trials", summary.ls_trials},
                 {"alpha_char", std::string_view(&summary.alpha_char, 1)},
                 {"resto_kind", restoration_kind(summary.alpha_char)},
             });
}

}  // namespace tarsel
