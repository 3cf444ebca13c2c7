/*
 * Keeps the current iterate except for its elastic slacks, which are chosen anew from the original
 * residuals at the same x and the present μ.
 */
#include "tarsel/restoration/resto_restoration_phase.h"

#include <utility>

#include "tarsel/restoration/orig_residuals.h"
#include "tarsel/restoration/resto_blocks.h"
#include "tarsel/state/calculated_quantities.h"

namespace tarsel {

RestorationOutcome RestoRestorationPhase::perform_restoration(VozizData& data,
                                                              const VozizCalculatedQuantities& cq,
                                                              VozizNlp& /*nlp*/,
                                                              AugSystemSolver& /*aug_solver*/) {
  // A copy, so s and all multipliers reach the trial point unchanged and `data.curr` is not
  // touched.
  IteratesVector trial = cq.require_curr();
  const OrigResiduals residuals = OrigResiduals::at(trial, orig_nlp_);
  trial.x = with_best_elastics(block_of(*trial.x, kOrigBlock), *residuals.c, *residuals.d_minus_s,
                               data.mu, rho_);
  data.trial = std::move(trial);
  return RestorationOutcome::Restored;
}

}  // namespace tarsel
