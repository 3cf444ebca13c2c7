#pragma once

#include <memory>

#include "tarsel/algorithm/init/eq_mult_calculator.h"
#include "tarsel/algorithm/init/iterate_initializer.h"

namespace tarsel {

/// Starts from the problem's own point, pushed inside its bounds, with constant bound multipliers
/// and a least-square estimate of the constraint multipliers.
class DefaultIterateInitializer final : public IterateInitializer {
 public:
  struct Settings {
    double bound_push = 0.01;
    double bound_frac = 0.01;
    double slack_bound_push = 0.01;
    double slack_bound_frac = 0.01;
    double constr_mult_init_max = 1000.0;  ///< A larger estimate is dropped; 0 asks for none.
    double bound_mult_init_val = 1.0;
    bool least_square_init_primal = false;  ///< First move x onto the linearized constraints.
    bool exact_hessian = true;              ///< False in limited-memory runs.

    /// The values for Mehrotra's predictor-corrector method, which starts far from the bounds.
    static Settings for_mehrotra();
  };

  /// Estimates the multipliers with `LeastSquareMultipliers`.
  explicit DefaultIterateInitializer(const Settings& settings);

  [[nodiscard]] bool set_initial_iterates(VozizData& data, const VozizCalculatedQuantities& cq,
                                          VozizNlp& nlp, AugSystemSolver& aug_solver) override;

 private:
  void estimate_multipliers(VozizData& data, const VozizCalculatedQuantities& cq,
                            const VozizNlp& nlp, AugSystemSolver& aug_solver);

  Settings settings_;
  std::unique_ptr<EqMultCalculator> eq_mult_calculator_;
};

}  // namespace tarsel
