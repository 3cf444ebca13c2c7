#pragma once

#include <vector>

#include "tarsel/convex/conic_model.h"
#include "tarsel/convex/iterate.h"

namespace tarsel::convex {

/// The matrix products at an iterate and the residuals made of them. Each is formed once per
/// iteration, and the norms carry NaN.
struct Residuals {
  explicit Residuals(const ConvexProblem& problem);

  void update(const ConicModel& model, const HsdeIterate& iterate);

  std::vector<double> Px;
  std::vector<double> Ax;
  std::vector<double> Gx;
  std::vector<double> Aty;
  std::vector<double> Gtz;
  double xPx = 0.0;
  double cx = 0.0;
  double by_hz = 0.0;  ///< bᵀy + hᵀz

  std::vector<double> r_x;  ///< Px + τc + Aᵀy + Gᵀz
  std::vector<double> r_y;  ///< Ax − τb
  std::vector<double> r_z;  ///< s + Gx − τh
  double r_tau = 0.0;       ///< κ + cᵀx + bᵀy + hᵀz + xᵀPx/τ

  // The measures of the point (x, y, z, s)/τ.
  double primal = 0.0;
  double dual = 0.0;
  double gap = 0.0;
  double primal_objective = 0.0;
  double dual_objective = 0.0;
};

/// The largest of three measures; NaN when one of them is.
[[nodiscard]] double worst_of(double a, double b, double c);

}  // namespace tarsel::convex
