/*
 * Measures how far a homogeneous iterate is from solving the QP: update forms the matrix products
 * first, then the residual vectors, then the scalars built from both. The vectors and r_tau stay
 * in the iterate's own scale, while primal, dual, gap and the objectives are divided by tau, which
 * must be nonzero.
 */
#include "tarsel/convex/residuals.h"

#include <cmath>

#include "base/extrema.h"

namespace tarsel::convex {

// The loops in update run over these sizes, so its model must have this problem's dimensions.
Residuals::Residuals(const ConvexProblem& problem)
    : Px(problem.n),
      Ax(problem.m_eq()),
      Gx(problem.m_ineq()),
      Aty(problem.n),
      Gtz(problem.n),
      r_x(problem.n),
      r_y(problem.m_eq()),
      r_z(problem.m_ineq()) {}

void Residuals::update(const ConicModel& model, const HsdeIterate& iterate) {
  const ConvexProblem& problem = model.problem;
  const double tau = iterate.tau;
  model.P.multiply_symmetric(iterate.x, Px);
  model.A.multiply_both_ways(iterate.x, iterate.y, Ax, Aty);
  model.G.multiply_both_ways(iterate.x, iterate.z, Gx, Gtz);
  xPx = dot(iterate.x, Px);
  cx = dot(problem.c, iterate.x);
  by_hz = dot(problem.b, iterate.y) + dot(problem.h, iterate.z);

  for (std::size_t j = 0; j < r_x.size(); ++j) {
    r_x[j] = Px[j] + tau * problem.c[j] + Aty[j] + Gtz[j];
  }
  for (std::size_t i = 0; i < r_y.size(); ++i) r_y[i] = Ax[i] - tau * problem.b[i];
  for (std::size_t i = 0; i < r_z.size(); ++i) r_z[i] = iterate.s[i] + Gx[i] - tau * problem.h[i];
  // Divided by tau this is primal_objective minus dual_objective: with tau 2, xPx 8, cx -6 and
  // by_hz 2 it is 0, and both objectives are -2.
  const double homogeneous_gap = cx + by_hz + xPx / tau;
  r_tau = iterate.kappa + homogeneous_gap;

  primal = base::max_carrying_nan(base::norm_inf(r_y), base::norm_inf(r_z)) / tau;
  dual = base::norm_inf(r_x) / tau;
  gap = std::abs(homogeneous_gap) / tau;
  // Dividing twice avoids forming tau squared, which underflows to 0 for a tiny tau.
  const double quadratic_term = 0.5 * (xPx / tau) / tau;
  primal_objective = cx / tau + quadratic_term;
  dual_objective = -quadratic_term - by_hz / tau;
}

double worst_of(double a, double b, double c) {
  return base::max_carrying_nan(base::max_carrying_nan(a, b), c);
}

}  // namespace tarsel::convex
