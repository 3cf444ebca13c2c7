/*
 * Takes the general summary of an iteration and overwrites its objective and violation with values
 * computed from the original problem before formatting the row.
 */
#include "tarsel/restoration/resto_iteration_output.h"

#include "base/extrema.h"
#include "tarsel/nlp/voziz_nlp.h"
#include "tarsel/restoration/orig_residuals.h"
#include "tarsel/restoration/resto_blocks.h"
#include "tarsel/state/calculated_quantities.h"

namespace tarsel {

std::string RestoIterationOutput::write_output(const VozizData& data,
                                               const VozizCalculatedQuantities& cq) const {
  const IteratesVector& curr = cq.require_curr();
  const OrigResiduals residuals = OrigResiduals::at(curr, orig_nlp_);
  IterationSummary summary = summarize_iteration(data, cq);
  // The original problem knows only its own variables, so the elastic blocks are left out.
  summary.objective = orig_nlp_.eval_f(block_of(*curr.x, kOrigBlock));
  summary.inf_pr = base::max_ignoring_nan(residuals.c->amax(), residuals.d_minus_s->amax());
  return format_iteration_row(summary, 'r');
}

}  // namespace tarsel
