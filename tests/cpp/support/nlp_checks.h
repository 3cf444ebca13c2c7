/*
 * Checks a problem in the algorithm's form: its derivatives against differences, and a point
 * against the optimality conditions. `make_nlp` wraps a `TNLP` into that form, and `PrimalDual`
 * holds a point that starts from the problem's own values. Both checks build on
 * `lagrangian_gradient`, so they share its sign convention for the multipliers. Mismatches are
 * reported as nonfatal test failures, and the checks run on to their end.
 */
#pragma once

#include <gmock/gmock.h>

#include <memory>

#include "support/vectors.h"
#include "tarsel/nlp/orig_voziz_nlp.h"

namespace tarsel::testing {

// Both results are unwrapped with `value()`, so this suits problems whose creation is expected to
// succeed.
inline std::unique_ptr<OrigVozizNlp> make_nlp(std::shared_ptr<TNLP> tnlp, double obj_factor = 1.0) {
  return OrigVozizNlp::create(TNLPAdapter::create(std::move(tnlp)).value(), obj_factor).value();
}

/// A point of a problem with its multipliers, at first the problem's own starting values.
struct PrimalDual {
  // The bound multipliers are sized by the bound vectors, not by the number of variables or
  // inequalities.
  explicit PrimalDual(VozizNlp& nlp)
      : x(nlp.n_x()),
        y_c(nlp.n_c()),
        y_d(nlp.n_d()),
        z_l(nlp.x_l().dim()),
        z_u(nlp.x_u().dim()),
        v_l(nlp.d_l().dim()),
        v_u(nlp.d_u().dim()) {
    EXPECT_TRUE(nlp.get_starting_point(x));
    EXPECT_TRUE(nlp.get_starting_constraint_multipliers(y_c, y_d));
    EXPECT_TRUE(nlp.get_starting_bound_multipliers(z_l, z_u, v_l, v_u));
  }

  DenseVector x, y_c, y_d, z_l, z_u, v_l, v_u;
};

/// ∇(weight·f + y_cᵀ·c + y_dᵀ·d).
inline OwnedVector lagrangian_gradient(VozizNlp& nlp, const Vector& x, double weight,
                                       const Vector& y_c, const Vector& y_d) {
  // Works on a copy, as the products below write into it.
  OwnedVector gradient = nlp.eval_grad_f(x)->make_new_copy();
  // The third argument scales what the vector already holds, so the weight reaches ∇f here. The
  // next call passes 1, or the weight would be applied again, and to the y_c term too.
  nlp.eval_jac_c(x)->trans_mult_vector(1, y_c, weight, *gradient);
  nlp.eval_jac_d(x)->trans_mult_vector(1, y_d, 1, *gradient);
  return gradient;
}

/// Holds every derivative against central differences along each coordinate.
inline void expect_derivatives_match_differences(VozizNlp& nlp, const Vector& x, const Vector& y_c,
                                                 const Vector& y_d) {
  constexpr double kStep = 1e-4;
  // Differs from 1 so that a Hessian which ignores the objective's factor shows up.
  constexpr double kWeight = 0.7;
  for (Index j = 0; j < nlp.n_x(); ++j) {
    Numbers direction(nlp.n_x());
    direction[j] = 1;
    const OwnedVector unit = x.make_new();
    write_flat(*unit, direction);
    const auto moved = [&](double step) {
      OwnedVector point = x.make_new_copy();
      point->axpy(step, *unit);
      return point;
    };
    // Multiplying by the unit vector picks column j of the derivative. `function` is generic
    // because the callers return differently owned vectors.
    const auto expect_slope = [&](const Matrix& derivative, auto function) {
      const OwnedVector difference = function(*moved(kStep))->make_new_copy();
      // Forms (f(x + h) − f(x − h)) / 2h in place; with h = 1e-4 both factors have size 5000.
      difference->add_one_vector(-0.5 / kStep, *function(*moved(-kStep)), 0.5 / kStep);
      DenseVector column(derivative.n_rows());
      derivative.mult_vector(1, *unit, 0, column);
      EXPECT_THAT(column.to_vec(), is_near(read_flat(*difference), 1e-6)) << "variable " << j;
    };
    expect_slope(*nlp.eval_jac_c(x), [&](const Vector& point) { return nlp.eval_c(point); });
    expect_slope(*nlp.eval_jac_d(x), [&](const Vector& point) { return nlp.eval_d(point); });
    // The Hessian is the derivative of the Lagrangian's gradient, so both sides must get the same
    // weight and multipliers.
    expect_slope(*nlp.eval_h(x, kWeight, y_c, y_d), [&](const Vector& point) {
      return lagrangian_gradient(nlp, point, kWeight, y_c, y_d);
    });

    const double rise = nlp.eval_f(*moved(kStep)) - nlp.eval_f(*moved(-kStep));
    EXPECT_NEAR(nlp.eval_grad_f(x)->dot(*unit), rise / (2 * kStep), 1e-6);
  }
}

inline void expect_derivatives_match_differences(VozizNlp& nlp, const PrimalDual& at) {
  expect_derivatives_match_differences(nlp, at.x, at.y_c, at.y_d);
}

/// Checks stationarity, feasibility of c, signs and complementarity of the scaled problem.
inline void expect_kkt_point(VozizNlp& nlp, const PrimalDual& at) {
  constexpr double kTolerance = 1e-10;
  const OwnedVector in_x = lagrangian_gradient(nlp, at.x, 1, at.y_c, at.y_d);
  // Lower multipliers enter with a minus and upper ones with a plus; the matrices spread them over
  // the full length of x.
  nlp.px_l().mult_vector(-1, at.z_l, 1, *in_x);
  nlp.px_u().mult_vector(1, at.z_u, 1, *in_x);
  EXPECT_LT(in_x->amax(), kTolerance);
  // Stationarity in the slacks, y_d + v_l − v_u = 0 at full length: an active lower bound makes
  // y_d negative.
  const OwnedVector in_slacks = at.y_d.make_new_copy();
  nlp.pd_l().mult_vector(1, at.v_l, 1, *in_slacks);
  nlp.pd_u().mult_vector(-1, at.v_u, 1, *in_slacks);
  EXPECT_LT(in_slacks->amax(), kTolerance);
  EXPECT_LT(nlp.eval_c(at.x)->amax(), kTolerance);

  const auto expect_complementary = [&](const Matrix& p, const Vector& value, const Vector& bound,
                                        const Vector& multiplier) {
    // The gap is value minus bound, so it is negative below an upper bound; the product with the
    // multiplier is judged by size alone.
    const OwnedVector gap = bound.make_new_copy();
    p.trans_mult_vector(1, value, -1, *gap);
    gap->element_wise_multiply(multiplier);
    EXPECT_LT(gap->amax(), kTolerance);
    EXPECT_GE(multiplier.min(), 0);
  };
  expect_complementary(nlp.px_l(), at.x, nlp.x_l(), at.z_l);
  expect_complementary(nlp.px_u(), at.x, nlp.x_u(), at.z_u);
  // `PrimalDual` has no slacks, so d(x) takes their place.
  expect_complementary(nlp.pd_l(), *nlp.eval_d(at.x), nlp.d_l(), at.v_l);
  expect_complementary(nlp.pd_u(), *nlp.eval_d(at.x), nlp.d_u(), at.v_u);
}

}  // namespace tarsel::testing
