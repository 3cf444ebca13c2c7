/*
 * Estimates the constraint multipliers that bring the gradient of the Lagrangian closest to zero
 * at the current iterate, with one solve of the least-square system. The objective gradient and
 * the bound multipliers make up its right-hand side, so the latter must be set beforehand.
 */
#include "tarsel/algorithm/init/least_square_multipliers.h"

#include "tarsel/algorithm/init/least_square_system.h"
#include "tarsel/state/calculated_quantities.h"

namespace tarsel {

bool LeastSquareMultipliers::calculate_multipliers(const VozizData& data,
                                                   const VozizCalculatedQuantities& cq,
                                                   const VozizNlp& nlp, AugSystemSolver& aug_solver,
                                                   Vector& y_c, Vector& y_d) {
  if (!data.curr) return false;
  const IteratesVector& curr = *data.curr;

  // The right-hand side is −∇L for y = 0.
  const IterateBlocks rhs = curr.make_new();
  // The factor 0.0 overwrites the new vector. Both primal blocks need values before the loop
  // below, which adds to them with factor 1.0.
  rhs.x->add_one_vector(-1.0, cq.curr_grad_f(), 0.0);
  rhs.s->set(0.0);
  rhs.y_c->set(0.0);
  rhs.y_d->set(0.0);
  for (const BoundKind kind : kBoundKinds) {
    bound_expansion(nlp, kind).mult_vector(slack_sign(kind), *curr.multiplier(kind), 1.0,
                                           *rhs.primal(kind));
  }

  // The solver also returns x and s parts; they are not needed and end with this call, while y_c
  // and y_d go straight to the caller.
  const OwnedVector residual_x = curr.x->make_new();
  const OwnedVector residual_s = curr.s->make_new();
  return solve_least_square_system(cq, exact_hessian_, aug_solver,
                                   {*rhs.x, *rhs.s, *rhs.y_c, *rhs.y_d},
                                   {*residual_x, *residual_s, y_c, y_d});
}

}  // namespace tarsel
