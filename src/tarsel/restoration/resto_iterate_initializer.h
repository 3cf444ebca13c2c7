#pragma once

#include "tarsel/algorithm/init/iterate_initializer.h"

namespace tarsel {

/// Starts a restoration run at the current iterate of the outer run, with a μ of at least its
/// constraint violation, centred elastic slacks that absorb that violation, and y = 0.
class RestoIterateInitializer final : public IterateInitializer {
 public:
  /// `outer_cq` must outlive the object.
  RestoIterateInitializer(const VozizCalculatedQuantities& outer_cq, double outer_mu, double rho)
      : outer_cq_(outer_cq), outer_mu_(outer_mu), rho_(rho) {}

  /// Sets `data.mu` too, and needs no earlier `data.curr`.
  [[nodiscard]] bool set_initial_iterates(VozizData& data, const VozizCalculatedQuantities& cq,
                                          VozizNlp& nlp, AugSystemSolver& aug_solver) override;

 private:
  const VozizCalculatedQuantities& outer_cq_;
  double outer_mu_;
  double rho_;
};

}  // namespace tarsel
