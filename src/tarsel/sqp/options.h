#pragma once

#include <cstdint>

#include "tarsel/qp/options.h"

namespace tarsel {
class OptionsList;
}

namespace tarsel::sqp {

enum class HessianKind : std::uint8_t { Exact, DampedBfgs, LBfgs };

enum class Globalization : std::uint8_t { Filter, L1Elastic };

/// The settings of one SQP solve.
struct SqpOptions {
  double tol = 1e-8;  ///< Accepted, but without effect.
  double constr_viol_tol = 1e-6;
  double dual_inf_tol = 1e-4;      ///< Also bounds the complementarity.
  double l1_penalty = 1.0;         ///< The first weight ν of the merit function.
  double l1_penalty_safety = 0.1;  ///< ν stays this far above the largest row multiplier.
  double l1_penalty_max = 1e10;
  double bt_reduction = 0.5;
  double bt_min_alpha = 1e-12;  ///< The line search fails at this step length.
  Index max_iter = 200;
  Index lbfgs_max_history = 6;
  Index print_level = 0;  ///< Accepted, but without effect.
  HessianKind hessian = HessianKind::Exact;
  Globalization globalization = Globalization::Filter;
  qp::ActiveSetQpOptions qp = {};

  [[nodiscard]] static SqpOptions from_options_list(const OptionsList& options);
};

}  // namespace tarsel::sqp
