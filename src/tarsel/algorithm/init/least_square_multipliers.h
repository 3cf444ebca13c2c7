#pragma once

#include "tarsel/algorithm/init/eq_mult_calculator.h"

namespace tarsel {

/// The multipliers that minimize ‖∇ₓL‖² + ‖∇ₛL‖² for the current bound multipliers.
class LeastSquareMultipliers final : public EqMultCalculator {
 public:
  /// `exact_hessian` says that the run's Newton systems hold the problem's own Hessian.
  explicit LeastSquareMultipliers(bool exact_hessian = true) : exact_hessian_(exact_hessian) {}

  [[nodiscard]] bool calculate_multipliers(const VozizData& data,
                                           const VozizCalculatedQuantities& cq, const VozizNlp& nlp,
                                           AugSystemSolver& aug_solver, Vector& y_c,
                                           Vector& y_d) override;

 private:
  bool exact_hessian_;
};

}  // namespace tarsel
