/*
 * Checks how OrigVozizNlp presents a user's problem to the solver: fixed variables removed, rows
 * split into equalities c and inequalities d, and values scaled. Most tests alter the shared
 * mixed_problem, wrap it with make_nlp and compare values, multipliers or bounds in both
 * directions. The problem counts its requests and can refuse them by name, which lets the tests
 * observe caching and failure handling. Scaling factors apply once determine_scaling has run, so
 * its place among the calls matters.
 */
#include "tarsel/nlp/orig_voziz_nlp.h"

#include <gmock/gmock.h>

#include <cmath>
#include <functional>

#include "support/nlp_checks.h"
#include "support/quadratic_tnlp.h"
#include "tarsel/common/timing_statistics.h"

namespace tarsel::testing {
namespace {

using base::kInfinity;
using base::kNaN;
using ::testing::ElementsAre;

TEST(OrigVozizNlp, ScaledDerivativesMatchDifferencesAndAKktPointMakesTheRoundTrip) {
  for (const IndexStyle style : {IndexStyle::C, IndexStyle::Fortran}) {
    for (const bool with_fixed_variable : {true, false}) {
      const auto problem = mixed_problem();
      problem->style = style;
      if (!with_fixed_variable) {
        // With an infinite upper bound variable 1 is no longer fixed. It then stays in the reduced
        // problem, and its own lower-bound multiplier must survive the round trip.
        problem->bounds.x_u[1] = kInfinity;
        problem->start.z_l[1] = 17;
      }
      const auto nlp = make_nlp(problem, 0.5);
      nlp->determine_scaling({});
      // A factor is 100 divided by the largest gradient entry, such as 100 / 600. The middle d row
      // is gentle enough to keep 1, and the 0.5 given to make_nlp multiplies the objective's
      // factor.
      ASSERT_THAT(numbers(nlp->c_scaling()), is_near({100.0 / 150}));
      ASSERT_THAT(numbers(nlp->d_scaling()), is_near({100.0 / 600, 1, 100.0 / 500}));
      ASSERT_DOUBLE_EQ(nlp->obj_scaling(), 0.5 * 100 / 1012);

      const PrimalDual at(*nlp);
      expect_derivatives_match_differences(*nlp, at);
      expect_kkt_point(*nlp, at);
      EXPECT_EQ(nlp->lift_x_to_full(at.x), problem->start.x);
      EXPECT_THAT(nlp->finalize_solution_lambda(at.y_c, at.y_d), is_near(problem->start.lambda));
      EXPECT_THAT(nlp->finalize_solution_z_l(at.z_l), is_near(problem->start.z_l));
      EXPECT_THAT(nlp->finalize_solution_z_u(at.z_u), is_near(problem->start.z_u));
      // Lifting undoes the scaling, so row 0 is 602 again. The equality row comes back as its
      // residual, which is 0 at this point.
      EXPECT_THAT(nlp->lift_g_to_full(*nlp->eval_c(at.x), *nlp->eval_d(at.x)),
                  is_near({602, 0, 6, 1002}));
    }
  }
}

TEST(OrigVozizNlp, AsksTheProblemOnceForEachQuantityAndVersion) {
  const auto problem = mixed_problem();
  const auto nlp = make_nlp(problem);
  TimingStatistics timing;
  nlp->set_timing(&timing);
  PrimalDual at(*nlp);
  // Calls eval_c and eval_d separately although both come from one request for g; the counts below
  // would show a second one.
  const auto counts_after_evaluating = [&](double obj_factor) {
    (void)nlp->eval_f(at.x);
    (void)nlp->eval_c(at.x);
    (void)nlp->eval_d(at.x);
    (void)lagrangian_gradient(*nlp, at.x, 1, at.y_c, at.y_d);
    (void)nlp->eval_h(at.x, obj_factor, at.y_c, at.y_d);
    auto& asked = problem->requests;
    return std::vector{asked["f"], asked["grad_f"], asked["g"], asked["jac"], asked["h"]};
  };
  EXPECT_THAT(counts_after_evaluating(1), ElementsAre(1, 1, 1, 1, 1));
  EXPECT_THAT(counts_after_evaluating(1), ElementsAre(1, 1, 1, 1, 1));
  // The objective factor and the multipliers enter the Hessian alone, so changing either costs one
  // request for h and nothing else.
  EXPECT_THAT(counts_after_evaluating(0), ElementsAre(1, 1, 1, 1, 2));
  at.y_d.scal(2);
  EXPECT_THAT(counts_after_evaluating(0), ElementsAre(1, 1, 1, 1, 3));

  // Holds the old result while x changes: the new evaluation must not write into a vector that a
  // caller still has.
  const SharedVector earlier = nlp->eval_d(at.x);
  at.x.set(1);
  EXPECT_THAT(counts_after_evaluating(0), ElementsAre(2, 2, 2, 2, 4));
  EXPECT_THAT(read_flat(*earlier), ElementsAre(602, 6, 1002));
  EXPECT_GT(timing[TimedTask::TotalFunctionEvaluations].total_mono_time(), 0);

  // New factors apply to the values that are already known.
  nlp->determine_scaling({});
  // At the new point row 0 is 202 and its factor 100 / 600, hence 202 / 6.
  EXPECT_THAT(read_flat(*nlp->eval_d(at.x)), is_near({202.0 / 6, 1, 252.0 / 5}));
  // Rescaling reuses the stored unscaled rows, so the count stays at 2.
  EXPECT_EQ(problem->requests["g"], 2);
}

TEST(OrigVozizNlp, RefusedEvaluationsAreNaNThroughout) {
  const auto problem = mixed_problem();
  const auto nlp = make_nlp(problem);
  PrimalDual at(*nlp);
  // The refusals start after the nlp and the point exist, so that they hit the evaluations and not
  // the construction.
  problem->refused = {"f", "grad_f", "g", "jac", "h", "start"};
  const auto all_nan = ::testing::Each(::testing::IsNan());
  EXPECT_TRUE(std::isnan(nlp->eval_f(at.x)));
  EXPECT_THAT(read_flat(*nlp->eval_grad_f(at.x)), all_nan);
  EXPECT_THAT(read_flat(*nlp->eval_d(at.x)), all_nan);
  EXPECT_THAT(numbers(nlp->eval_jac_c(at.x)->as<GenTMatrix>()->values()), all_nan);
  EXPECT_THAT(numbers(nlp->eval_h(at.x, 1, at.y_c, at.y_d)->as<SymTMatrix>()->values()), all_nan);
  EXPECT_THAT(query_constraints(*problem, 4, problem->start.x, true), all_nan);

  // An unchanged tag shows that a refused start leaves x unwritten.
  const Tag before = at.x.tag();
  EXPECT_FALSE(nlp->get_starting_point(at.x));
  EXPECT_EQ(at.x.tag(), before);
}

TEST(OrigVozizNlp, NeedsTheJacobianStructureButNotTheHessians) {
  const auto problem = mixed_problem();
  problem->refused = {"h structure"};
  // Construction succeeds without a Hessian structure; the failure surfaces when eval_h is called.
  // A missing Jacobian structure already fails in create.
  const auto nlp = make_nlp(problem);
  const PrimalDual at(*nlp);
  EXPECT_THAT([&] { (void)nlp->eval_h(at.x, 1, at.y_c, at.y_d); }, fails_with("no Hessian"));
  problem->refused = {"jac structure"};
  EXPECT_EQ(OrigVozizNlp::create(*TNLPAdapter::create(problem)).error(),
            "TNLP::eval_jac_g(Structure) returned false");
}

TEST(OrigVozizNlp, ServesProblemsWithoutRowsOrWithoutFreeVariables) {
  const auto problem = std::make_shared<QuadraticTnlp>();
  problem->f = {{3, 0, 0}};
  problem->start.x = {1};
  for (const double upper : {2.0, kInfinity}) {
    // An upper bound of 2 fixes the one variable, so f = 3 * 2 * 2 = 12 whatever the start says.
    // With an infinite bound it stays free and f is 3 at the start value 1.
    problem->bounds = {{2}, {upper}};
    const auto nlp = make_nlp(problem);
    nlp->determine_scaling({});
    const PrimalDual at(*nlp);
    EXPECT_EQ(nlp->eval_f(at.x), upper == 2 ? 12 : 3);
    EXPECT_EQ(nlp->eval_c(at.x)->dim(), 0);
    expect_derivatives_match_differences(*nlp, at);
    EXPECT_THAT(nlp->finalize_solution_z_u(at.z_u), ElementsAre(0));
  }
  EXPECT_EQ(problem->requests["g"], 0);
}

TEST(OrigVozizNlp, RelaxesBoundsInTheUsersUnitsUpToTheCap) {
  const auto problem = mixed_problem();
  problem->bounds.x_l[0] = 0;
  const auto nlp = make_nlp(problem);
  // A factor of 0 moves nothing, and this cap must not linger: 900 then grows by min(9, 8) to 908.
  nlp->relax_bounds(0.0, 9.0);
  nlp->relax_bounds(0.01, 8.0);
  nlp->determine_scaling({});
  // The step is relative to the bound but at least the factor itself, so 0 becomes -0.01 while -5
  // becomes -5.05.
  EXPECT_THAT(nlp->x_l().to_vec(), is_near({-0.01, -5.05}));
  EXPECT_THAT(nlp->x_u().to_vec(), is_near({4.04, 2.02}));
  EXPECT_THAT(nlp->d_l().to_vec(), is_near({(602 - 6.02) / 6}));
  EXPECT_THAT(nlp->d_u().to_vec(), is_near({908.0 / 6, 1010.0 / 5}));

  // Adjusted bounds are stored as given, without scaling, and must carry a new tag so that users
  // of the old one notice.
  const Tag before = nlp->d_l().tag();
  nlp->adjust_variable_bounds(dense({1, 2}), dense({3, 4}), dense({5}), dense({6, 7}));
  EXPECT_THAT((Numbers{nlp->x_l().sum(), nlp->x_u().sum(), nlp->d_l().sum(), nlp->d_u().sum()}),
              ElementsAre(3, 7, 5, 13));
  EXPECT_NE(nlp->d_l().tag(), before);
}

TEST(OrigVozizNlp, DeterminesScalingFactors) {
  using Method = NlpScalingMethod;
  struct Case {
    const char* name;
    NlpScalingSettings settings;
    std::function<void(QuadraticTnlp&)> prepare;
    NlpScaling expected;
  };
  const auto as_it_is = [](QuadraticTnlp&) {};
  const double f = 100.0 / 1012;
  const Numbers c = {100.0 / 150};
  const Numbers d = {100.0 / 600, 1, 100.0 / 500};
  // An empty list means that no row of that kind needs scaling. Targets, unlike the gradient
  // limit, also scale up: 30 / 3 = 10 for the gentle row. The floor of 0.18 lifts 100 / 600 but
  // leaves 0.2 alone.
  const Case cases[] = {
      {"none", {Method::None}, as_it_is, {}},
      {"gentle enough", {.max_gradient = 2000}, as_it_is, {}},
      {"only d is steep", {.max_gradient = 550}, as_it_is, {550.0 / 1012, {}, {550.0 / 600, 1, 1}}},
      {"floor", {.min_value = 0.18}, as_it_is, {0.18, c, {0.18, 1, 0.2}}},
      {"targets",
       {.obj_target = 2024, .constr_target = 30},
       as_it_is,
       {2, {0.2}, {0.05, 10, 0.06}}},
      {"a flat row has no target",
       {.constr_target = 3},
       [](auto& p) {
         // A zero coefficient makes the gradient vanish; 3 / 0 is no usable factor, so the row
         // keeps 1.
         p.g[2] = {{0, 2}};
       },
       {f, {0.02}, {0.005, 1, 0.006}}},
      {"infinite factor",
       {.obj_target = 1e300},
       [](auto& p) {
         // 1e300 / 1e-300 overflows to infinity, and the factor falls back to 1.
         p.f = {{1e-300, 0}};
       },
       {1, c, d}},
      {"zero factor",
       {.min_value = 0},
       [](auto& p) {
         // 100 / infinity is 0, which a floor of 0 lets through, so 1 takes its place.
         p.f = p.g[2] = {{kInfinity, 0}};
       },
       {1, c, d}},
      {"NaN never wins",
       {},
       [](auto& p) {
         // The maximum skips the NaN entry and finds 200, hence 100 / 200 = 0.5.
         p.f = p.g[2] = {{200, 0}, {kNaN, 2}};
       },
       {0.5, c, {d[0], 0.5, d[2]}}},
      {"fixed columns count for rows only, at their fixed value",
       {},
       [](auto& p) {
         // Factor 0.25 corresponds to an entry of 200 * 2 = 400, from the fixed value 2 and not
         // the start's 1000. The objective depends on the fixed variable alone and keeps 1.
         p.f = p.g[2] = {{200, 1, 1}};
         p.start.x[1] = 1000;
       },
       {1, c, {d[0], 0.25, d[2]}}},
      {"no start", {}, [](auto& p) { p.refused = {"start"}; }, {}},
      {"no gradient", {}, [](auto& p) { p.refused = {"grad_f"}; }, {1, c, d}},
      {"no Jacobian", {}, [](auto& p) { p.refused = {"jac"}; }, {f}},
      {"user",
       {Method::UserScaling},
       [](auto& p) {
         p.objective_scale = -2;
         // Scales follow the user's row order, so the 1 of row 1 belongs to c. The negative scale
         // is raised to 1e-8, whereas the objective's sign is kept, since it selects maximisation.
         p.row_scales = {3, 1, -1, 1};
       },
       {-2, {}, {3, 1e-8, 1}}},
      {"tiny maximisation",
       {Method::UserScaling},
       [](auto& p) { p.objective_scale = -1e-12; },
       {-1e-8}},
      {"user refuses",
       {Method::UserScaling},
       [](auto& p) {
         p.objective_scale = 5;
         p.refused = {"scaling"};
       },
       {}},
  };
  for (const Case& scenario : cases) {
    SCOPED_TRACE(scenario.name);
    const auto problem = mixed_problem();
    scenario.prepare(*problem);
    const auto nlp = make_nlp(problem, 4.0);
    nlp->determine_scaling(scenario.settings);
    EXPECT_DOUBLE_EQ(nlp->obj_scaling(), 4.0 * scenario.expected.objective);
    EXPECT_THAT(numbers(nlp->c_scaling()), is_near(scenario.expected.c, 1e-15));
    EXPECT_THAT(numbers(nlp->d_scaling()), is_near(scenario.expected.d, 1e-15));
    // Determining factors reuses the structure read at construction.
    EXPECT_EQ(problem->requests["jac structure"], 1);
  }
}

TEST(OrigVozizNlp, AnObjectiveFactorOfZeroIsNotDividedOut) {
  const auto nlp = make_nlp(mixed_problem(), 0.0);
  // Multipliers return undivided, since dividing by 0 would ruin them. The single y_c value lands
  // in row 1, between the d rows 0 and 2.
  EXPECT_THAT(nlp->finalize_solution_lambda(dense({1}), dense({2, 3, 4})), ElementsAre(2, 1, 3, 4));
  EXPECT_THAT(nlp->finalize_solution_z_l(dense({5, 6})), ElementsAre(5, 0, 0, 6));
}

TEST(OrigVozizNlp, TranslatesIndicesAndNames) {
  const auto problem = mixed_problem();
  const auto nlp = make_nlp(problem);
  // Runs one step past both ends: indices outside the problem must be answered, not read.
  for (Index i = -1; i <= 4; ++i) {
    EXPECT_EQ(nlp->is_free_variable(i), i == 0 || i == 2 || i == 3);
    EXPECT_EQ(nlp->c_position_of(i), i == 1 ? std::optional(0) : std::nullopt);
  }
  EXPECT_EQ(nlp->full_index_of(1), 2);

  // The list may be shorter than the variables. Variable 3 has no name and variable 0 an empty
  // one, so both give nullopt, and "fixed" drops out with its variable.
  problem->variable_names = {"", "fixed", "free"};
  const NameLists names = nlp->var_con_name_lists().value();
  EXPECT_THAT(names.variables, ElementsAre(std::nullopt, "free", std::nullopt));
  EXPECT_THAT(names.c_rows, ElementsAre(std::nullopt));
  problem->variable_names.pop_back();
  // The one name left belongs to the removed variable, so there is no list at all.
  EXPECT_FALSE(nlp->var_con_name_lists());
}

}  // namespace
}  // namespace tarsel::testing
