/*
 * Builds the first iterate in a fixed order: the user's point, an optional move of x towards the
 * constraints, a push into the interior, constant bound multipliers, and finally an optional
 * estimate of the constraint multipliers. Both optional steps solve a least-square system through
 * the calculated quantities, which refer to `data.curr`, so the point is stored there before each
 * of them.
 */
#include "tarsel/algorithm/init/default_iterate_initializer.h"

#include <utility>

#include "base/extrema.h"
#include "tarsel/algorithm/init/least_square_multipliers.h"
#include "tarsel/algorithm/init/least_square_system.h"
#include "tarsel/algorithm/init/starting_point.h"
#include "tarsel/state/calculated_quantities.h"

namespace tarsel {
namespace {

/// Moves `x`, the x of the current iterate, by the shortest step (Δx, s) that satisfies the
/// linearizations of c = 0 and d − s = 0. It stays where it is if there is no such step.
void approach_constraints(Vector& x, const VozizCalculatedQuantities& cq, bool exact_hessian,
                          AugSystemSolver& aug_solver) {
  const IterateBlocks step = cq.require_curr().make_new();
  const OwnedVector zero_x = step.x->make_new();
  const OwnedVector zero_s = step.s->make_new();
  zero_x->set(0.0);
  zero_s->set(0.0);
  const bool solved = solve_least_square_system(cq, exact_hessian, aug_solver,
                                                {*zero_x, *zero_s, cq.curr_c(), cq.curr_d()},
                                                {*step.x, *step.s, *step.y_c, *step.y_d});
  // The right-hand side holds +c, so the step is subtracted. For c = x₁ + x₂ − 2 at (0, 0), c is
  // −2, the shortest solution is (−1, −1), and x moves to (1, 1), where c = 0. The slack part of
  // the step is not used.
  if (solved && step.x->has_valid_numbers()) x.axpy(-1.0, *step.x);
}

}  // namespace

// A multiplier limit of 0 switches the estimate off. `exact_hessian` is not set and keeps its
// default of true, so a limited-memory run has to change it afterwards.
DefaultIterateInitializer::Settings DefaultIterateInitializer::Settings::for_mehrotra() {
  return {.bound_push = 10.0,
          .bound_frac = 0.2,
          .slack_bound_push = 10.0,
          .slack_bound_frac = 0.2,
          .constr_mult_init_max = 0.0,
          .bound_mult_init_val = 10.0,
          .least_square_init_primal = true};
}

DefaultIterateInitializer::DefaultIterateInitializer(const Settings& settings)
    : settings_(settings),
      eq_mult_calculator_(std::make_unique<LeastSquareMultipliers>(settings.exact_hessian)) {}

bool DefaultIterateInitializer::set_initial_iterates(VozizData& data,
                                                     const VozizCalculatedQuantities& cq,
                                                     VozizNlp& nlp, AugSystemSolver& aug_solver) {
  if (!data.curr) return false;
  IterateBlocks point = user_starting_point(nlp, *data.curr);
  // Worked out now because `point` is moved from before the last use of these flags.
  const bool constrained = point.constraint_count() > 0;
  // With as many equations as unknowns only feasibility matters, and any multipliers will do.
  const bool square = point.y_c->dim() == point.x->dim();

  if (constrained && settings_.least_square_init_primal) {
    // The quantities must be evaluated at this point, so it becomes the current iterate first. The
    // step is then applied to a copy, which leaves `data.curr` as it was during the solve.
    data.curr = IteratesVector::from_blocks(std::move(point));
    point = data.curr->copy();
    approach_constraints(*point.x, cq, settings_.exact_hessian, aug_solver);
  }
  // Comes after the least-square step, which pays no heed to bounds and may carry x across them.
  move_to_interior(point, nlp, {settings_.bound_push, settings_.bound_frac},
                   {settings_.slack_bound_push, settings_.slack_bound_frac});
  for (const BoundKind kind : kBoundKinds) {
    point.multiplier(kind)->set(settings_.bound_mult_init_val);
  }
  // The estimate below reads the pushed point and the new bound multipliers from `data.curr`.
  data.curr = IteratesVector::from_blocks(std::move(point));

  if (constrained && !square && settings_.constr_mult_init_max > 0.0) {
    estimate_multipliers(data, cq, nlp, aug_solver);
  }
  return true;
}

void DefaultIterateInitializer::estimate_multipliers(VozizData& data,
                                                     const VozizCalculatedQuantities& cq,
                                                     const VozizNlp& nlp,
                                                     AugSystemSolver& aug_solver) {
  // The estimate goes into new vectors, so a failed or rejected one leaves the multipliers of the
  // current iterate untouched.
  OwnedVector y_c = data.curr->y_c->make_new();
  OwnedVector y_d = data.curr->y_d->make_new();
  // The marks mean: "y0" the calculation failed, "y" the estimate was taken, "yc" it was dropped.
  // With a limit of 1000, a largest entry of 1200 is dropped; so is NaN, which `max_carrying_nan`
  // passes on and the comparison rejects.
  if (!eq_mult_calculator_->calculate_multipliers(data, cq, nlp, aug_solver, *y_c, *y_d)) {
    data.info_string += "y0";
  } else if (base::max_carrying_nan(y_c->amax(), y_d->amax()) <= settings_.constr_mult_init_max) {
    data.curr->y_c = std::move(y_c);
    data.curr->y_d = std::move(y_d);
    data.info_string += "y";
  } else {
    data.info_string += "yc";
  }
}

}  // namespace tarsel
