#pragma once

#include <span>

#include "tarsel/sqp/nlp_view.h"

namespace tarsel::sqp {

/// The distance of an iterate from the optimality conditions, in maximum norms that carry NaN.
struct KktResiduals {
  double dual_inf;
  double constr_viol;
  /// Of min(|multiplier|, distance to the bound that its sign names).
  double complementarity;
};

[[nodiscard]] KktResiduals kkt_residuals(const SqpNlpView& nlp, const Point& point,
                                         const Derivatives& derivatives,
                                         std::span<const double> lambda_g,
                                         std::span<const double> lambda_x);

}  // namespace tarsel::sqp
