/*
 * Tests whether an iterate certifies that the problem has no solution. Both tests measure the size
 * of their own vectors, then ask for a strictly negative objective term, equations that nearly
 * vanish and membership in a cone, with tolerances scaled by that size. The primal test runs first
 * and so decides when both would pass.
 */
#include "tarsel/convex/certificate.h"

#include <cmath>
#include <vector>

#include "base/extrema.h"

namespace tarsel::convex {
namespace {

/// The equations of a certificate must hold to this fraction of its size.
constexpr double kEquationTolerance = 1e-10;

bool proves_primal_infeasible(const CompositeCone& cone, const HsdeIterate& iterate,
                              const Residuals& residuals, double infeas_tol) {
  const double size = base::max_carrying_nan(base::norm_inf(iterate.y), base::norm_inf(iterate.z));
  const double margin = infeas_tol * size;
  // The negated form rejects NaN, which the size carries over from y or z, as well as the zero
  // vector, which proves nothing.
  if (!(size > 0.0 && residuals.by_hz < -margin)) return false;
  for (std::size_t j = 0; j < residuals.Aty.size(); ++j) {
    if (!(std::abs(residuals.Aty[j] + residuals.Gtz[j]) <= kEquationTolerance * size)) return false;
  }
  return cone.dual_contains(iterate.z, margin);
}

bool proves_dual_infeasible(const CompositeCone& cone, const HsdeIterate& iterate,
                            const Residuals& residuals, double infeas_tol) {
  const double size = base::norm_inf(iterate.x);
  const double margin = infeas_tol * size;
  if (!(size > 0.0 && residuals.cx < -margin)) return false;
  if (!(base::norm_inf(residuals.Px) <= kEquationTolerance * size)) return false;
  if (!(base::norm_inf(residuals.Ax) <= kEquationTolerance * size)) return false;
  // Along the direction x the slack of Gx + s = h changes by −Gx, so this is the vector that the
  // cone has to contain.
  std::vector<double> slack = residuals.Gx;
  scale(-1.0, slack);
  return cone.contains(slack, margin);
}

}  // namespace

std::optional<ConvexStatus> check_infeasibility(const CompositeCone& cone,
                                                const HsdeIterate& iterate,
                                                const Residuals& residuals, double infeas_tol) {
  if (proves_primal_infeasible(cone, iterate, residuals, infeas_tol)) {
    return ConvexStatus::PrimalInfeasible;
  }
  if (proves_dual_infeasible(cone, iterate, residuals, infeas_tol)) {
    return ConvexStatus::DualInfeasible;
  }
  return std::nullopt;
}

}  // namespace tarsel::convex
