/*
 * Checks the quantities derived from an iterate, such as slacks, barrier terms, gradients and
 * error norms, on small quadratic models with results known by hand. A RunState joins the data,
 * the model and the calculator; tests write a trial point or new parameters into the data, ask the
 * calculator again and may then accept the trial as the current point. The calculator remembers
 * results, so several tests show that changed inputs are noticed and that an accepted point keeps
 * what was already computed.
 */
#include "tarsel/state/calculated_quantities.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/quadratic_nlp.h"

namespace tarsel::testing {
namespace {

using enum BoundKind;

IteratesVector some_direction() {
  return make_iterate({.x = {-4, 1, 0.5, 2},
                       .s = {1, -2},
                       .y_c = {1},
                       .y_d = {2, -1},
                       .z_l = {-2, 1},
                       .z_u = {0.5, -1},
                       .v_l = {1, -0.5},
                       .v_u = {-1}});
}

TEST(IteratesVector, StepsMoveEachGroupOfBlocksByItsOwnLength) {
  const IteratesVector from = make_iterate(interior_point());
  // The lengths are for x and s, for the constraint multipliers, and for the bound multipliers, in
  // that order: x[0] = 2 - 0.5·4 = 0, y_d[0] = -1 + 1·2 = 1 and z_u[0] = 1 + 2·0.5 = 2.
  const IteratesVector to = trial_point(from, some_direction(), 0.5, 1.0, 2.0);
  EXPECT_EQ(to.read_block("x"), (Values{0, 1.5, 0.5, 0}));
  EXPECT_EQ(to.read_block("s"), (Values{2.5, 2}));
  EXPECT_EQ(to.read_block("y_d"), (Values{1, -0.5}));
  EXPECT_EQ(to.read_block("z_u"), (Values{2, 0}));
  EXPECT_EQ(to.read_block("v_l"), (Values{5, 0}));
  EXPECT_EQ(to.read_block("z"), std::nullopt);
  EXPECT_EQ(from.read_block("x"), interior_point().x);
}

TEST(CalculatedQuantities, MatchTheValuesWorkedOutByHand) {
  const RunState run(model_with_every_bound(), interior_point());
  const VozizCalculatedQuantities& cq = run.cq;
  expect_entries(cq.curr_c(), {3});
  expect_entries(cq.curr_d_minus_s(), {-0.5, -2});
  expect_entries(cq.curr_slack(XUpper), {4, 0.75});
  expect_entries(cq.curr_slack(SLower), {1, 7});
  expect_entries(cq.curr_relaxed_compl(XUpper), {3.9, 1.4});
  expect_entries(cq.curr_sigma_x(), {0.25, 0.25, 16 + 2 / 0.75, 0});
  expect_entries(cq.curr_sigma_s(), {3, 1.0 / 7 + 2.0 / 3});
  expect_entries(cq.curr_grad_lag_x(), {7.5, 1, -3, -1.5});
  expect_entries(cq.curr_grad_lag_s(), {-2, 0.5});
  // Damping applies to entries bounded on one side, with the sign pointing away from that bound;
  // entries with two bounds or none get 0. The gradients below add it times mu = 0.1, hence 1e-6.
  expect_entries(cq.curr_damping_term_x(), {1e-5, -1e-5, 0, 0});
  expect_entries(cq.curr_damping_term_s(), {1e-5, 0});
  expect_entries(cq.curr_grad_lag_with_damping_x(), {7.5 + 1e-6, 1 - 1e-6, -3, -1.5});
  expect_entries(cq.curr_grad_lag_with_damping_s(), {-2 + 1e-6, 0.5});

  EXPECT_EQ(cq.curr_constraint_violation(), 5.5);
  EXPECT_EQ(cq.curr_primal_infeasibility(), 3);
  EXPECT_EQ(cq.curr_complementarity(), 7);
  EXPECT_EQ(cq.curr_nlp_error(), 7.5);
  EXPECT_EQ(cq.curr_min_compl(), 1);
  // The seven products of slack and multiplier are 1, 1, 4, 1.5, 3, 7 and 6, with sum 23.5. For
  // the system error at mu = 2 their distances from 2 add up to 14.5, and each group of residuals
  // is averaged over its own length.
  EXPECT_DOUBLE_EQ(cq.curr_avrg_compl(), 23.5 / 7);
  EXPECT_DOUBLE_EQ(cq.curr_infeas_stationarity(), 8.0 / 3);
  EXPECT_DOUBLE_EQ(cq.curr_primal_dual_system_error(2), 15.5 / 6 + 5.5 / 3 + 14.5 / 7);
  EXPECT_DOUBLE_EQ(cq.curr_barrier_obj(),
                   2.125 - 0.1 * std::log(2 * 0.25 * 4 * 0.75 * 7 * 3) + 1e-6 * (2 + 4 + 1));
}

TEST(CalculatedQuantities, DerivativesAlongADirectionMatchTheTrialPoints) {
  RunState run(model_with_every_bound(), interior_point());
  const IteratesVector delta = some_direction();
  const auto move = [&](double alpha_primal, double alpha_dual) {
    run.data.trial = trial_point(*run.data.curr, delta, alpha_primal, 0, alpha_dual);
  };
  const double h = 1e-6;
  move(h, 0);
  const double ahead = run.cq.trial_barrier_obj();
  move(-h, 0);
  const double slope = (ahead - run.cq.trial_barrier_obj()) / (2 * h);
  EXPECT_NEAR(run.cq.curr_grad_barr_t_delta(*delta.x, *delta.s), slope, 1e-8);

  // W = diag(2.5, 1, 4, 5) for the multipliers of this point.
  run.data.w = run.cq.curr_exact_hessian();
  run.data.perturbation = {.delta_x = 1, .delta_s = 2};
  // Each squared step is weighted by W + Σ + perturbation, for x[0] 2.5 + 0.25 + 1 = 3.75. W has
  // no part for s, so there Σ + 2 remains: 3 + 2 = 5 for s[0].
  const double of_x = 16 * 3.75 + 2.25 + 0.25 * (21 + 2 / 0.75) + 4 * 6;
  const double of_s = 5 + 4 * (1.0 / 7 + 2.0 / 3 + 2);
  EXPECT_DOUBLE_EQ(run.cq.curr_step_curvature(*delta.x, *delta.s), of_x + of_s);

  // x[0] limits the primal step, with slack 2 and step -4: 0.99·2/4 = 0.495. Its lower multiplier
  // limits the dual step: 0.99·0.5/2 = 0.2475. The lengths 0.4 and 0.2 used next stay below both
  // limits.
  EXPECT_DOUBLE_EQ(run.cq.primal_frac_to_the_bound(0.99, delta), 0.495);
  EXPECT_DOUBLE_EQ(run.cq.dual_frac_to_the_bound(0.99, delta), 0.2475);
  const double predicted = run.cq.curr_avrg_compl_after_step(delta, 0.4, 0.2);
  move(0.4, 0.2);
  run.data.accept_trial_point();
  EXPECT_DOUBLE_EQ(predicted, run.cq.curr_avrg_compl());
}

TEST(CalculatedQuantities, RememberedResultsEqualFreshOnesAfterEveryKindOfChange) {
  RunState run(model_with_every_bound(), interior_point());
  const auto summary = [](const VozizCalculatedQuantities& cq) {
    return Values{cq.curr_barrier_obj(),
                  cq.curr_barrier_error(),
                  cq.curr_primal_dual_system_error(0.3),
                  cq.curr_sigma_x().sum(),
                  cq.curr_sigma_s().sum(),
                  cq.curr_relaxed_compl(SUpper).sum(),
                  cq.curr_grad_barrier_obj_x().sum(),
                  cq.curr_grad_barrier_obj_s().sum(),
                  cq.curr_grad_lag_with_damping_x().sum(),
                  cq.curr_grad_lag_with_damping_s().sum()};
  };
  const auto expect_fresh = [&] {
    EXPECT_EQ(summary(run.cq), summary(VozizCalculatedQuantities(run.data, run.nlp)));
  };
  expect_fresh();
  const IteratesVector other = trial_point(*run.data.curr, some_direction(), 0.1, 0.1, 0.1);
  // Replacing one block at a time exposes a remembered result that overlooks that block. The check
  // before acceptance shows that trial values do not leak into the current ones.
  for (std::size_t i = 0; i < kBlockCount; ++i) {
    SCOPED_TRACE(kBlockNames[i]);
    run.data.trial = run.data.curr;
    run.data.trial->block(i) = other.block(i);
    const double trial_error = run.cq.trial_primal_dual_system_error(0.3);
    expect_fresh();
    run.data.accept_trial_point();
    expect_fresh();
    EXPECT_EQ(trial_error, run.cq.curr_primal_dual_system_error(0.3));
  }
  run.data.mu = 0.7;
  expect_fresh();
  // New bounds change the slacks although mu and the iterate stay the same.
  run.nlp.adjust_variable_bounds(DenseVector(2, -1.0), DenseVector(2, 8.0), DenseVector(2, -5.0),
                                 DenseVector(1, 9.0));
  expect_fresh();
}

TEST(CalculatedQuantities, AnAcceptedTrialPointIsNotEvaluatedAgain) {
  RunState run(model_with_every_bound(), interior_point());
  run.data.trial = trial_point(*run.data.curr, some_direction(), 0.1, 0.1, 0.1);
  const double sum = run.cq.trial_barrier_obj() + run.cq.trial_constraint_violation();
  const int calls = run.nlp.function_calls;
  run.data.accept_trial_point();
  EXPECT_EQ(run.cq.curr_barrier_obj() + run.cq.curr_constraint_violation(), sum);
  EXPECT_EQ(run.nlp.function_calls, calls);
  // Accepting has used up the trial point, so there is nothing left to evaluate.
  EXPECT_THROW(run.cq.trial_f(), base::InternalError);
}

TEST(CalculatedQuantities, SlacksThatAreTooSmallAreRaised) {
  constexpr double kMove = 0x1p-39;
  struct Case {
    double x, z, mu, slack_move, slack;
  };
  // A slack below the minimum is raised to the smaller of mu/z and slack_move·max(1, |bound|),
  // here 3·kMove, however far x lies below the bound. With z = 1e13 the first wins, 0.1/1e13 =
  // 1e-14; with z = 0 it sets no limit. Without a move, mu·epsilon remains, and with mu = 0 too
  // the smallest normal double keeps the slack positive.
  for (const Case& c : {Case{-3, 1, 0.1, kMove, 3 * kMove}, Case{-4, 1, 0.1, kMove, 3 * kMove},
                        Case{-3, 1e13, 0.1, kMove, 1e-14}, Case{-3, 0, 0.1, kMove, 3 * kMove},
                        Case{-3, 1, 0.1, 0, 0.1 * base::kEpsilon},
                        Case{-3, 0, 0, kMove, std::numeric_limits<double>::min()}}) {
    RunState run({.x_bounds = {{.lower = -3}, {.lower = 0}}}, {.slack_move = c.slack_move});
    run.data.curr = make_iterate({.x = {c.x, 2}, .z_l = {c.z, 0}});
    run.data.mu = c.mu;
    const Values slacks = read_flat(run.cq.curr_slack(XLower));
    EXPECT_DOUBLE_EQ(slacks[0], c.slack);
    EXPECT_EQ(slacks[1], 2);
  }
}

TEST(CalculatedQuantities, OnlyTheBoundsOfRaisedSlacksMove) {
  RunState run({.x_bounds = {{.lower = 0.1}, {.lower = 1}, {0.3, 2}}},
               {.x = {1, 2, 1}, .z_l = {1, 1, 1}, .z_u = {1}});
  run.data.trial = run.data.curr;
  EXPECT_FALSE(run.cq.adjusted_trial_bounds());

  // The slack of x[0] rounds to 1e17, so computing its bound back as x minus slack would give 0;
  // it has to stay exactly 0.1. The other two slacks are 0 and move their bounds by 2^-39 times 1
  // and times 2.
  run.data.trial->x = std::make_shared<DenseVector>(Values{1e17, 1, 2});
  const auto moved = run.cq.adjusted_trial_bounds();
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->count, 2U);
  EXPECT_EQ(read_flat(*moved->x_l), (Values{0.1, 1 - 0x1p-39, 0.3}));
  EXPECT_EQ(read_flat(*moved->x_u), (Values{2 + 0x1p-38}));

  // The raise of a trial slack depends on the current multiplier, not the trial's, so the
  // remembered slack must be renewed: 0.1/1e13 = 1e-14.
  run.data.curr->z_u = std::make_shared<DenseVector>(1, 1e13);
  expect_entries(run.cq.trial_slack(XUpper), {1e-14}, 1e-29);
}

TEST(CalculatedQuantities, LargeMultipliersScaleTheErrorDown) {
  // s_d = 400/100 and s_c = 600/100.
  const QuadraticModel model{.x_bounds = {{.lower = 0}}, .c = {{.linear = {0}}}};
  EXPECT_EQ(RunState(model, {.x = {1}, .y_c = {200}, .z_l = {600}}).cq.curr_nlp_error(), 150);
  EXPECT_EQ(RunState(model, {.x = {2}, .y_c = {200}, .z_l = {600}}).cq.curr_nlp_error(), 200);
}

TEST(CalculatedQuantities, UnscaledErrorsArePositiveWhenMaximizing) {
  QuadraticModel model = model_with_every_bound();
  model.obj_scaling = -0.5;
  model.c_scaling = {0.25};
  const RunState run(model, interior_point());
  // Errors are divided by the magnitude of the scaling: 7.5/0.5 = 15, 7/0.5 = 14 and 3/0.25 = 12.
  EXPECT_EQ(run.cq.unscaled_curr_dual_infeasibility(), 15);
  EXPECT_EQ(run.cq.unscaled_curr_complementarity(), 14);
  EXPECT_EQ(run.cq.unscaled_curr_primal_infeasibility(), 12);
  EXPECT_EQ(run.cq.unscaled_curr_nlp_error(), 15);
}

// Comparisons with NaN are false, so a plain maximum can drop it and report a small error for a
// point that could not be evaluated. The fourth model sends the NaN through the constraint
// unscaling as well.
TEST(CalculatedQuantities, AFailedEvaluationMakesEveryErrorNaN) {
  std::vector<QuadraticModel> models(4, model_with_every_bound());
  models[0].f.linear[1] = base::kNaN;
  models[1].c[0].constant = base::kNaN;
  models[2].d[1].constant = base::kNaN;
  models[3] = models[1];
  models[3].c_scaling = {0.5};
  for (const QuadraticModel& model : models) {
    const RunState run(model, interior_point());
    EXPECT_TRUE(std::isnan(run.cq.curr_nlp_error()));
    EXPECT_TRUE(std::isnan(run.cq.curr_barrier_error()));
    EXPECT_TRUE(std::isnan(run.cq.unscaled_curr_nlp_error()));
  }
}

TEST(CalculatedQuantities, WithoutBoundsOrConstraintsOnlyTheObjectiveCounts) {
  const RunState run({.x_bounds = {{}}, .f = {.curvature = {2}}}, BlockValues{.x = {3}});
  EXPECT_EQ(run.cq.curr_barrier_obj(), 9);
  EXPECT_EQ(run.cq.curr_barrier_error(), 6);
  EXPECT_EQ(run.cq.curr_primal_dual_system_error(0.1), 6);
  // With no bounds there are no products to average, and the result is 0 rather than 0/0.
  EXPECT_EQ(run.cq.curr_avrg_compl(), 0);
  EXPECT_EQ(run.cq.curr_min_compl(), 0);
}

}  // namespace
}  // namespace tarsel::testing
