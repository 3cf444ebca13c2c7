/*
 * Checks the first iterate that the default and the warm-start initializers build. The shared
 * helper runs an initializer on a prepared state and returns the iterate it leaves there, which
 * the tests compare with values worked out by hand. For the default one these cover the push away
 * from bounds, the least-square multipliers and the least-square point; for the warm start, what
 * is kept, capped or rebuilt.
 */
#include <gtest/gtest.h>

#include "support/newton_solver.h"
#include "support/quadratic_nlp.h"
#include "tarsel/algorithm/init/default_iterate_initializer.h"
#include "tarsel/algorithm/init/warm_start_iterate_initializer.h"

namespace tarsel::testing {
namespace {

// The result refers to the iterate held by `run.data`, so `run` must outlive it and
// `run.data.curr` must not be replaced while it is in use.
template <class Initializer>
const IteratesVector& start(RunState& run, const typename Initializer::Settings& settings = {}) {
  NewtonSolver newton;
  EXPECT_TRUE(Initializer(settings).set_initial_iterates(run.data, run.cq, run.nlp,
                                                         newton.full_space.aug_solver()));
  return *run.data.curr;
}

TEST(DefaultIterateInitializer, PushesVariablesAndSlacksInsideTheirBounds) {
  struct Case {
    Interval bounds;
    double start, pushed;
  };
  // The push is 0.01 times the size of the bound, but at least 0.01: -1000 gives -990 and 0 gives
  // 0.01. Between two bounds it is also limited by their distance: for [0, 0.5] it is 0.005, hence
  // 0.495. Equal bounds leave no room, so the point lands on them, and an undefined start still
  // ends inside.
  for (const Case& c : {Case{{.lower = 0}, 0, 0.01}, Case{{.lower = -1000}, -2000, -990},
                        Case{{.upper = 5}, 7, 4.95}, Case{{0, 0.5}, 3, 0.495},
                        Case{{-3, 40}, 100, 39.6}, Case{{0, 1}, 0.5, 0.5}, Case{{2, 2}, 7, 2},
                        Case{{}, -7, -7}, Case{{.upper = 0}, base::kNaN, -0.01}}) {
    // The same interval bounds the second variable and the slack. The constraint is the constant
    // `c.start`, so its slack is pushed from the same value; the first variable is free and stays
    // at 3.
    RunState run({.x_bounds = {{}, c.bounds},
                  .d = {{.constant = c.start}},
                  .d_bounds = {c.bounds},
                  .start = {3, c.start}});
    const IteratesVector& point = start<DefaultIterateInitializer>(run);
    expect_entries(*point.x, {3, c.pushed});
    expect_entries(*point.s, {c.pushed});
  }
}

TEST(DefaultIterateInitializer, TheMultipliersMinimizeTheDualInfeasibility) {
  for (const bool exact_hessian : {true, false}) {
    QuadraticModel model = model_with_every_bound();
    model.start = interior_point().x;
    RunState run(model);
    expect_entries(*start<DefaultIterateInitializer>(run, {.exact_hessian = exact_hessian}).z_u,
                   {1, 1});
    // The info string "y" marks a least-square estimate that was accepted.
    EXPECT_EQ(run.data.info_string, "y");
    EXPECT_EQ(run.nlp.hessian_calls > 0, exact_hessian);

    // The normal equations: ∇L is orthogonal to its derivatives by y_c and y_d.
    const Vector& gradient = run.cq.curr_grad_lag_x();
    expect_entries(*run.cq.curr_jac_c_times_vec(gradient), {0}, 1e-7);
    // The slack part of the Lagrangian contains -y_d, so orthogonality here means J_d·∇ₓL = ∇ₛL
    // rather than zero.
    expect_entries(*run.cq.curr_jac_d_times_vec(gradient), read_flat(run.cq.curr_grad_lag_s()),
                   1e-7);
  }
}

TEST(DefaultIterateInitializer, DropsAnEstimateThatIsTooLargeOrUndefined) {
  // Cancelling a slope of 1e4 takes y_c = -1e4, which is beyond the accepted size; NaN yields no
  // usable estimate. Both fall back to 0.
  for (const double slope : {1e4, base::kNaN}) {
    RunState run({.x_bounds = {{}, {}}, .f = {0, {slope}}, .c = {{0, {1}}}, .start = {0, 0}});
    expect_entries(*start<DefaultIterateInitializer>(run).y_c, {0});
    EXPECT_NE(run.data.info_string, "y");
  }
}

TEST(DefaultIterateInitializer, TheLeastSquarePointIsTheNearestFeasibleOne) {
  // At (3, 1) the constraint x₀ + x₁ = 2 is exceeded by 2, and the shortest correction takes 1
  // from each variable.
  RunState run({.x_bounds = {{}, {}}, .c = {{-2, {1, 1}}}, .start = {3, 1}});
  const auto settings = DefaultIterateInitializer::Settings::for_mehrotra();
  expect_entries(*start<DefaultIterateInitializer>(run, settings).x, {2, 0}, 1e-7);
  EXPECT_EQ(run.data.info_string, "");
}

TEST(DefaultIterateInitializer, AnUndefinedLeastSquareStepIsNotTaken) {
  RunState run({.x_bounds = {{}, {}}, .c = {{base::kNaN, {1, 1}}}, .start = {3, 1}});
  const auto settings = DefaultIterateInitializer::Settings::for_mehrotra();
  expect_entries(*start<DefaultIterateInitializer>(run, settings).x, {3, 1});
}

TEST(WarmStartIterateInitializer, KeepsASuppliedPointAndCapsItsMultipliers) {
  BlockValues supplied = interior_point();
  // A value this small would be moved by an ordinary push from a bound, so finding it unchanged
  // shows that the point was kept.
  supplied.x[0] = 1e-9;
  supplied.y_d = {-5, 2e6};
  supplied.z_l = {-0.5, base::kNaN};
  RunState run(model_with_every_bound(), supplied);
  const auto& point = start<WarmStartIterateInitializer>(run, {.warm_start_target_mu = 1e-3});
  expect_entries(*point.x, supplied.x);
  // The cap is 1e6. Bound multipliers must also not be negative, so -0.5 becomes 0, and NaN
  // becomes the cap.
  expect_entries(*point.y_d, {-5, 1e6});
  expect_entries(*point.z_l, {0, 1e6});
  EXPECT_EQ(run.data.mu, 1e-3);
}

TEST(WarmStartIterateInitializer, BuildsAPointUnlessEveryBlockHoldsValues) {
  RunState run({.x_bounds = {{1, 2}}, .d = {{}}, .d_bounds = {{.lower = 0}}, .start = {0}});
  // With values in x alone the point counts as incomplete, so 1.5 is ignored and x is pushed from
  // the start 0 to 1.001.
  run.data.curr->x = std::make_shared<DenseVector>(1, 1.5);
  const IteratesVector& point = start<WarmStartIterateInitializer>(run);
  expect_entries(*point.x, {1.001});
  expect_entries(*point.s, {0.001});
  expect_entries(*point.v_l, {0});
  EXPECT_EQ(run.data.mu, 0.1);
}

}  // namespace
}  // namespace tarsel::testing
