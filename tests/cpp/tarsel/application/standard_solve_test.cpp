/*
 * Runs the standard algorithm end to end and checks its status, the solution handed back, the
 * statistics and the effect of options, hooks, warm restarts and installed backends. Most tests
 * configure a TestSolve before run() and inspect it afterwards; those that need the solver's
 * internal state take a shared SolveRun from the convergence hook, which is called only when a
 * solve converges. The last tests check how options are turned into solver settings without
 * running a solve.
 */
#include <gmock/gmock.h>

#include "support/captured_log.h"
#include "support/known_problems.h"
#include "support/scoped_environment.h"
#include "support/scripted_backend.h"
#include "support/test_solve.h"
#include "tarsel/application/solve_run.h"
#include "tarsel/application/solver_setup.h"

namespace tarsel::testing {
namespace {

using ::testing::DoubleNear;
using ::testing::Each;
using ::testing::HasSubstr;
using ::testing::IsNan;
using ::testing::Pointwise;

TEST(StandardSolve, EveryStrategySolvesTheKnownProblems) {
  const std::vector<Settings> strategies{
      {},
      {{"hessian_approximation", "limited-memory"}},
      {{"mu_strategy", "adaptive"}},
      {{"line_search_method", "penalty"}},
      {{"l1_exact_penalty_barrier", "yes"}},
      {{"fixed_variable_treatment", "relax_bounds"}},
      {{"linear_system_scaling", "ruiz"}, {"linear_scaling_on_demand", "no"}},
  };
  for (const Settings& strategy : strategies) {
    for (const KnownProblem& known : known_problems()) {
      // The trace names a strategy by its first option, so that option must differ between the
      // entries.
      SCOPED_TRACE(known.name + " with " + (strategy.empty() ? "defaults" : strategy[0].name));
      TestSolve solve(known.formulas, strategy);
      EXPECT_EQ(solve.run(), 0);
      EXPECT_EQ(solve.problem->solutions.size(), 1U);
      EXPECT_THAT(solve.solution().x, Pointwise(DoubleNear(1e-6), known.minimizer));
      // The point is also checked against the problem's own optimality conditions, independently
      // of the stored minimizer.
      EXPECT_LT(solve.problem->optimality_error(solve.solution()), 1e-5);
    }
  }
}

TEST(StandardSolve, EndsWithTheStatusThatTellsWhy) {
  const Formula zero = [](Variables) { return Jet(); };
  const Formula first = [](Variables x) { return x[0]; };
  // The value is NaN at every x, so the failure does not depend on where the solve starts.
  const Formula undefined = [](Variables x) { return x[0] + base::kNaN; };
  // At 0 the root itself is finite and only its slope is not, which separates a bad gradient from
  // a bad value.
  const Formula infinite_slope = [](Variables x) { return root(x[0]); };
  const Formula irrational = [](Variables x) { return square(x[0] * x[0] - 2); };
  const struct {
    const char* name;
    Formulas formulas;
    Settings settings;
    int status;
    // False only for the two cases refused before any iterate exists: two equalities on one
    // variable, and a lower bound above its upper one. Even the runs that meet a NaN hand back a
    // solution.
    bool handed_back = true;
  } cases[] = {
      {"optimal start at the limit", {zero, {0}}, {{"max_iter", 0}}, 0},
      {"acceptable", hs71(), {{"acceptable_tol", 1e-3}, {"acceptable_iter", 1}}, 1},
      {"infeasible", infeasible_circle(), {{"infeas_stationarity_tol", 10.0}}, 2},
      {"tiny steps", {irrational, {2}}, {{"tol", 1e-30}, {"acceptable_iter", 0}}, 3},
      {"diverging", {first, {-1e21}}, {}, 4},
      {"iteration limit", hs71(), {{"max_iter", 2}}, -1},
      {"wall time", hs71(), {{"max_wall_time", 1e-12}}, -5},
      {"too many equalities", {zero, {0}, {{first, {1, 1}}, {first, {2, 2}}}}, {}, -10, false},
      {"crossed bounds", {zero, {0}, {}, {{1, -1}}}, {}, -11, false},
      {"objective not a number", {undefined, {0}}, {}, -13},
      {"gradient not finite", {infinite_slope, {0}}, {}, -13},
      {"constraint not a number", {zero, {0, 0}, {{undefined, {0, 0}}}}, {}, -13},
      {"inequality not a number", {zero, {0}, {{undefined, {.lower = 0}}}}, {}, -13},
  };
  for (const auto& expected : cases) {
    SCOPED_TRACE(expected.name);
    TestSolve solve(expected.formulas, expected.settings);
    EXPECT_EQ(solve.run(), expected.status);
    // This has to be an ASSERT, because the lines below read a solution that a wrong count may
    // mean is absent.
    ASSERT_EQ(solve.problem->solutions.size(), expected.handed_back ? 1U : 0U);
    if (!expected.handed_back) continue;
    // The status returned by run() and the ending given to the problem travel separately, so they
    // are compared here.
    EXPECT_EQ(static_cast<int>(application_status(solve.solution().ending)), expected.status);
  }
}

TEST(StandardSolve, StopsAtTheCpuTimeLimit) {
  TestSolve solve(hs71(), {{"max_cpu_time", 1e-3}});
  solve.problem->on_iteration = [](const IntermediateData&) {
    // Spins for 2 ms of processor time, twice the limit, so a single callback exceeds it on a
    // machine of any speed. Sleeping would not do, since it uses no processor time.
    const double start = cpu_time();
    while (cpu_time() < start + 2e-3) continue;
    return true;
  };
  EXPECT_EQ(solve.run(), -4);
}

TEST(StandardSolve, AcceptableIteratesCountOnlyOnceTheObjectiveHasSettled) {
  // A tolerance of 1000 accepts the iterates from the start on, so iterates 0, 1 and 2 make up the
  // three in a row and the run ends at iteration 2.
  const Settings lenient{{"acceptable_tol", 1e3}, {"acceptable_iter", 3}};
  TestSolve hasty(rosenbrock(), lenient);
  EXPECT_EQ(hasty.run(), 1);
  EXPECT_EQ(hasty.statistics().iter_count, 2);

  TestSolve patient(rosenbrock(), lenient);
  // Now an iterate counts only if the objective has also nearly stopped changing, and the solve
  // reaches full convergence before three such iterates come together.
  set_options(patient.application.options, {{"acceptable_obj_change_tol", 0.1}});
  EXPECT_EQ(patient.run(), 0);
}

TEST(StandardSolve, StatisticsDescribeTheFinalPointInBothScalings) {
  // A negative factor maximizes, and must not make the unscaled errors negative.
  for (const double factor : {0.25, -0.25}) {
    const double sign = factor > 0 ? 1.0 : -1.0;
    // The sign cancels that of the factor, so the algorithm minimizes 0.25 * (x - 3)^4 both times.
    // With tol at 1000, dual_inf_tol decides when to stop, which leaves a slope large enough to
    // compare.
    const Formulas hill{[=](Variables x) { return sign * square(square(x[0] - 3)); }, {1}};
    TestSolve solve(hill, {{"obj_scaling_factor", factor}, {"tol", 1e3}, {"dual_inf_tol", 1e-3}});
    ASSERT_EQ(solve.run(), 0);
    const SolveStatistics& statistics = solve.statistics();
    const double slope = solve.problem->optimality_error(solve.solution());
    EXPECT_LE(slope, 1e-3);
    EXPECT_DOUBLE_EQ(statistics.final_unscaled_dual_inf, slope);
    // The error scales with the size of the factor, not its sign, whereas the objective two lines
    // below keeps the sign.
    EXPECT_DOUBLE_EQ(statistics.final_dual_inf, 0.25 * slope);
    EXPECT_DOUBLE_EQ(statistics.obj_val, solve.solution().objective);
    EXPECT_DOUBLE_EQ(statistics.scaled_obj_val, factor * statistics.obj_val);
    EXPECT_EQ(statistics.iter_count, solve.problem->iterations.back().iter_count);
  }
}

TEST(StandardSolve, FidelityCheckDowngradesOnlyTheStatus) {
  const CapturedLog log;
  TestSolve solve(hs71(), {{"kkt_fidelity_tol", 1e-14}});
  // A tolerance of 1e-14 is finer than the solve achieves, so the returned status drops to 1 while
  // the problem is still told Success.
  EXPECT_EQ(solve.run(), 1);
  EXPECT_EQ(solve.solution().ending, SolverReturn::Success);
  EXPECT_THAT(log.text(), HasSubstr("kkt_fidelity_tol=1.000e-14: unscaled KKT error "));
  EXPECT_EQ(TestSolve(hs71(), {{"kkt_fidelity_tol", 1e-4}}).run(), 0);
}

/// Writes zeros and reports failure whenever it is asked for g.
struct FailingConstraints : FormulaProblem {
  using FormulaProblem::FormulaProblem;
  bool eval_g(std::span<const double>, bool, std::span<double> g) override {
    // The zeros are finite, so only the false return says that they are not constraint values.
    std::ranges::fill(g, 0.0);
    return false;
  }
};

TEST(StandardSolve, FailedFinalConstraintsDoNotLookFeasible) {
  TestSolve solve(std::make_shared<FailingConstraints>(hs71()));
  EXPECT_EQ(solve.run(), -13);
  EXPECT_THAT(solve.solution().g, Each(IsNan()));
}

TEST(StandardSolve, ProblemOptionsShapeWhatTheAlgorithmSees) {
  const auto run_with = [](const Settings& settings) {
    // At the start the objective's largest slope is 2 * 1000 * 2 = 4000 and the row's is 400. The
    // third variable is fixed at 7, so by default the algorithm sees two variables.
    const Formulas steep{[](Variables x) { return 1e3 * square(x[0]) + x[1]; },
                         {2, 0, 0},
                         {{[](Variables x) { return 400 * x[0]; }, {400, 400}}},
                         {{-50, 50}, {.lower = 0}, {7, 7}}};
    TestSolve solve(steep, settings);
    std::shared_ptr<SolveRun> kept;
    // Sharing ownership keeps the run usable after the TestSolve in this lambda is destroyed.
    solve.application.convergence_hook = [&](const auto& run) { kept = run; };
    EXPECT_EQ(solve.run(), 0);
    return kept;
  };
  const auto x_lower = [&](const Settings& settings) {
    return run_with(settings)->nlp().x_l().to_vec();
  };
  const auto scaling = [&](const Settings& settings) {
    const auto run = run_with(settings);
    const auto rows = run->nlp().c_scaling();
    // No row factors means that the rows are unscaled, which is read as a factor of 1.
    return std::pair(run->nlp().obj_scaling(), rows.empty() ? 1.0 : rows[0]);
  };
  // Slopes are scaled down to 100: 100 / 4000 = 0.025 and 100 / 400 = 0.25.
  EXPECT_EQ(scaling({}), std::pair(0.025, 0.25));
  EXPECT_EQ(scaling({{"nlp_scaling_method", "none"}}), std::pair(1.0, 1.0));
  EXPECT_EQ(scaling({{"nlp_scaling_max_gradient", 200.0}}), std::pair(0.05, 0.5));
  // The minimum lifts 0.025 to 0.1 but leaves the row's 0.25, which is already above it.
  EXPECT_EQ(scaling({{"nlp_scaling_min_value", 0.1}}), std::pair(0.1, 0.25));
  EXPECT_EQ(scaling({{"nlp_scaling_obj_target_gradient", 500.0}}), std::pair(0.125, 0.25));
  // A target gradient may also scale up: 800 / 400 = 2.
  EXPECT_EQ(scaling({{"nlp_scaling_constr_target_gradient", 800.0}}), std::pair(0.025, 2.0));
  EXPECT_EQ(x_lower({{"bound_relax_factor", 0.0}}), std::vector({-50.0, 0.0}));
  // A bound moves by the factor times max(1, |bound|), but by no more than constr_viol_tol. For
  // -50 that would be 6.25, capped to 0.5; for 0 it is 0.125.
  EXPECT_EQ(x_lower({{"bound_relax_factor", 0.125}, {"constr_viol_tol", 0.5}}),
            std::vector({-50.5, -0.125}));
  // The bound -50 lies beyond -40 and counts as absent, which leaves only that of the second
  // variable.
  EXPECT_EQ(x_lower({{"nlp_lower_bound_inf", -40.0}}).size(), 1U);
  EXPECT_EQ(run_with({{"nlp_upper_bound_inf", 40.0}})->nlp().x_u().dim(), 0);
  EXPECT_EQ(run_with({{"fixed_variable_treatment", "relax_bounds"}})->nlp().n_x(), 3);
  EXPECT_EQ(run_with({{"fixed_variable_treatment", "make_constraint"}})->nlp().n_x(), 2);
}

TEST(StandardSolve, HookRunsBeforeTheHandBackAndMayOutliveTheApplication) {
  std::shared_ptr<SolveRun> kept;
  {
    TestSolve solve(hs71());
    solve.application.convergence_hook = [&](const std::shared_ptr<SolveRun>& run) {
      EXPECT_TRUE(solve.problem->solutions.empty());
      kept = run;
    };
    ASSERT_EQ(solve.run(), 0);
  }
  ASSERT_NE(kept, nullptr);
  PdSearchDirCalc& calculator = *kept->strategies().search_dir_calc;
  ASSERT_TRUE(calculator.compute_search_direction(kept->data(), kept->cq(), kept->nlp()));
  // The application is gone by now, yet the kept run can still compute a direction, and at a
  // converged point that direction is almost zero.
  EXPECT_LT(kept->data().delta->x->amax(), 1e-7);

  TestSolve failing(hs71(), {{"max_iter", 1}});
  failing.application.convergence_hook = [](const auto&) { ADD_FAILURE(); };
  EXPECT_EQ(failing.run(), -1);
}

TEST(StandardSolve, WarmRestartResumesAMatchingIterateAndIgnoresAnyOther) {
  TestSolve cold(hs71());
  std::optional<WarmRestart> restart;
  cold.application.convergence_hook = [&](const auto& run) {
    // Copies the iterate and its mu out of the run, so the restart does not depend on the cold
    // solve's data.
    restart = {*run->data().curr, run->data().mu};
  };
  ASSERT_EQ(cold.run(), 0);

  const CapturedLog log;
  // The matching case must come first: both passes share one log, so a message from the other
  // problem would still be there in a later pass.
  for (const bool matching : {true, false}) {
    TestSolve warm(matching ? hs71() : nearest_on_line());
    set_warm_restart_options(warm.application, restart->mu);
    warm.application.warm_restart = restart;
    EXPECT_EQ(warm.run(), 0);
    // Resuming at a solution takes no iterations. The other problem has different dimensions, so
    // the restart is dropped with a message and the solve goes its normal way.
    EXPECT_EQ(warm.statistics().iter_count == 0, matching);
    EXPECT_EQ(log.text().find("dimensions differ") == std::string::npos, matching);
  }
}

TEST(StandardSolve, InstalledBackendServesOneSolve) {
  // The factory and its backends refer to the script, which is therefore declared before the
  // solve.
  BackendScript script;
  TestSolve solve(hs71());
  solve.application.linear_solver_factory = [&] {
    return std::make_unique<ScriptedBackend>(script);
  };
  ASSERT_EQ(solve.run(), 0);
  const int factorizations = script.factorizations;
  EXPECT_GT(factorizations, 0);
  ASSERT_EQ(solve.run(), 0);
  // The second run succeeds without touching the script, so the installed factory does not serve
  // it.
  EXPECT_EQ(script.factorizations, factorizations);
}

TEST(SolverSetup, OptionsOverrideTheEnvironmentOnlyWhereTheyAreSet) {
  const ScopedEnvironment pivtol("TARSEL_ORVEX_PIVTOL", "0.125");
  OptionsList options;
  // No option is set yet, so the value comes from the environment; below, 0.25 takes its place.
  EXPECT_EQ(orvex_config_from_options(options).pivtol, 0.125);
  set_options(options, {{"orvex_cascade_break", "no"},
                        {"orvex_fma", "yes"},
                        {"orvex_refine", "no"},
                        {"orvex_singular_pivot_floor", 0.5},
                        {"orvex_pivtol", 0.25},
                        {"orvex_ordering", "amf"},
                        {"orvex_scaling", "identity"}});
  const OrvexConfig config = orvex_config_from_options(options);
  EXPECT_EQ(config.cascade_break, false);
  EXPECT_TRUE(config.fma);
  EXPECT_FALSE(config.refine);
  EXPECT_EQ(config.singular_pivot_floor, 0.5);
  EXPECT_EQ(config.pivtol, 0.25);
  EXPECT_EQ(config.ordering, orvex::OrderingMethod::Amf);
  EXPECT_EQ(config.scaling, orvex::ScalingStrategy::Identity);
}

TEST(SolverSetup, WarmRestartMuHasAFloorAndYieldsToTheUser) {
  // Returns the mu_init left among the user's options, or nullopt if neither the user nor the
  // restart set one.
  const auto mu_init = [](const Settings& settings, std::optional<double> mu) {
    VozizApplication application;
    set_options(application.options, settings);
    set_warm_restart_options(application, mu);
    EXPECT_EQ(application.options.user_bool("warm_start_init_point"), true);
    return application.options.user_number("mu_init");
  };
  EXPECT_EQ(mu_init({}, std::nullopt), std::nullopt);
  EXPECT_EQ(mu_init({}, 0.5), 0.5);
  EXPECT_EQ(mu_init({}, 1e-12), 1e-9);
  // NaN gets the floor too, which a plain comparison could miss, since every ordering test against
  // NaN is false.
  EXPECT_EQ(mu_init({}, base::kNaN), 1e-9);
  EXPECT_EQ(mu_init({{"mu_init", 0.01}}, 0.5), 0.01);
}

}  // namespace
}  // namespace tarsel::testing
