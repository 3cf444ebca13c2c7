#pragma once

namespace tarsel {

/// The constants of the restoration phase. No option changes them.
struct RestoSettings {
  double rho = 1000.0;  ///< The weight of the constraint violation.
  double eta = 1.0;     ///< The weight of the distance from the starting point, over √μ.

  double kappa_resto = 0.9;  ///< The violation has to fall to this share.
  int max_iter = 3000;       ///< Of one inner run.
  double theta_max_fact = 1e8;
  double mu_min_factor = 100.0;  ///< The inner μ stays this far above the outer `mu_min`.

  /// If a restored bound multiplier exceeds this, all of them start again from 1.
  double bound_mult_reset_threshold = 1000.0;
  /// Estimated constraint multipliers stand if none exceeds this. At 0 no estimate is made.
  double constr_mult_reset_threshold = 0.0;
};

}  // namespace tarsel
