#pragma once

#include "tarsel/algorithm/restoration_phase.h"

namespace tarsel {

/// What a restoration run does when it is stuck itself. Its problem is feasible at any x, so it
/// only chooses the elastic slacks anew and keeps all the rest.
class RestoRestorationPhase final : public RestorationPhase {
 public:
  /// `orig_nlp` must outlive the object.
  RestoRestorationPhase(VozizNlp& orig_nlp, double rho) : orig_nlp_(orig_nlp), rho_(rho) {}

  [[nodiscard]] RestorationOutcome perform_restoration(VozizData& data,
                                                       const VozizCalculatedQuantities& cq,
                                                       VozizNlp& nlp,
                                                       AugSystemSolver& aug_solver) override;

 private:
  VozizNlp& orig_nlp_;
  double rho_;
};

}  // namespace tarsel
