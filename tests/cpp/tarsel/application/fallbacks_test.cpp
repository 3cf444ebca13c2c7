/*
 * Checks what happens when one run of the main loop is not enough: repeated passes with a growing
 * ℓ1 penalty, and a single rerun after a failure. WatchedSolve counts the runs through the
 * restoration factory and the successes through the convergence hook, so tests can tell how often
 * the solver started from what the caller gets to see. Whatever happens inside, the problem
 * receives one solution, stated in its own terms and without the penalty. The user's options have
 * to read the same after a rerun as before it.
 */
#include <gmock/gmock.h>

#include <string>
#include <utility>
#include <vector>

#include "support/known_problems.h"
#include "support/test_solve.h"
#include "tarsel/algorithm/restoration_phase.h"
#include "tarsel/application/solve_run.h"
#include "tarsel/application/solver_setup.h"
#include "tarsel/l1penalty/l1_penalty_wrapper.h"

namespace tarsel::testing {
namespace {

using ::testing::DoubleNear;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::IsNan;
using ::testing::Pair;
using ::testing::Pointwise;

/// Counts the runs of the main loop and the calls of the hook, and notes the ρ of the last call.
struct WatchedSolve : TestSolve {
  // Both callbacks hold `this`, so the object has to stay where it was built; a copy would go on
  // counting in the original.
  WatchedSolve(Formulas formulas, const Settings& settings)
      : TestSolve(std::move(formulas), settings) {
    application.restoration_factory = [this](const AlgorithmOptions& options, const auto&) {
      restoration_strategies.push_back(options.mu_strategy);
      // Without a restoration phase, a run that needs one fails, which leaves the rescue to the
      // fallbacks.
      return nullptr;
    };
    application.convergence_hook = [this](const std::shared_ptr<SolveRun>& run) {
      ++hook_calls;
      // The cast succeeds only when the ℓ1 wrapper stands between solver and problem, so `rho`
      // stays 0 for plain runs and for solves that never reach the hook.
      const auto* elastic = dynamic_cast<L1PenaltyWrapper*>(&run->nlp().adapter().tnlp());
      if (elastic != nullptr) rho = elastic->rho();
    };
  }

  [[nodiscard]] std::size_t runs() const { return restoration_strategies.size(); }

  std::vector<MuStrategy> restoration_strategies;
  int hook_calls = 0;
  double rho = 0.0;
};

// The slacks vanish once ρ exceeds 20, the size of the multiplier. Starting from 1, steering by
// default goes through 10 to 100, which is three passes, and a factor of 50 gets there in two.
// Growth by 3 goes through 3 and 9 to 27. A cap of 30 still suffices, but a cap of 5 leaves the
// slacks in use and ends with status 2.
TEST(L1Penalty, RaisesRhoUntilTheSlacksVanish) {
  // The multiplier is −20; while the slacks are in use the elastic problem's is −ρ.
  const struct {
    const char* name;
    Settings settings;
    int status;
    std::size_t passes;
    double rho;
  } cases[] = {
      {"steered by the multiplier", {}, 0, 3, 100},
      {"steered further", {{"l1_steering_factor", 50.0}}, 0, 2, 50},
      {"grown", {{"l1_steering_factor", 0.1}, {"l1_penalty_increase_factor", 3.0}}, 0, 4, 27},
      {"capped in time", {{"l1_penalty_max", 30.0}}, 0, 3, 30},
      {"start above the cap", {{"l1_penalty_init", 50.0}, {"l1_penalty_max", 5.0}}, 0, 1, 50},
      {"generous tolerance", {{"l1_slack_tol", 5.0}}, 0, 1, 1},
      {"capped too low", {{"l1_penalty_max", 5.0}}, 2, 2, 0},
      {"too few passes", {{"l1_penalty_max_outer_iter", 1}}, 2, 1, 0},
      {"failed pass", {{"max_iter", 1}}, -1, 1, 0},
  };
  for (const auto& expected : cases) {
    SCOPED_TRACE(expected.name);
    WatchedSolve solve(nearest_on_line(10), expected.settings);
    set_options(solve.application.options, {{"l1_exact_penalty_barrier", "yes"}});
    EXPECT_EQ(solve.run(), expected.status);
    EXPECT_EQ(solve.runs(), expected.passes);
    EXPECT_NEAR(solve.rho, expected.rho, 1e-4);
    EXPECT_EQ(solve.hook_calls, expected.status == 0 ? 1 : 0);
    // However many passes were made, the problem is handed a solution only once.
    ASSERT_EQ(solve.problem->solutions.size(), 1U);
    const ReceivedSolution& solution = solve.solution();
    EXPECT_EQ(static_cast<int>(application_status(solution.ending)), expected.status);
    // The constraint value is that of the user's problem, x₀ + x₁, with no slack of the elastic
    // problem mixed in. The objective below likewise has no penalty term.
    EXPECT_DOUBLE_EQ(solution.g.at(0), solution.x.at(0) + solution.x.at(1));
    EXPECT_EQ(solution.objective, solve.problem->eval_f(solution.x, true));
  }
}

TEST(L1Penalty, ReportsAnInfeasibleProblem) {
  TestSolve solve(infeasible_circle(), {{"l1_exact_penalty_barrier", "yes"}});
  EXPECT_EQ(solve.run(), 2);
  EXPECT_THAT(solve.solution().x, Each(DoubleNear(0.0, 1e-4)));
}

/// Answers for g only until the solve has been set up.
struct FadingConstraints : FormulaProblem {
  using FormulaProblem::FormulaProblem;
  bool eval_g(std::span<const double> x, bool new_x, std::span<double> g) override {
    // The base class runs first and fills g, and only successes are counted. The first call
    // returns true, while a later one returns false even though g has been written.
    return FormulaProblem::eval_g(x, new_x, g) && ++calls == 1;
  }
  int calls = 0;
};

TEST(L1Penalty, FailedFinalConstraintsDoNotLookFeasible) {
  TestSolve solve(std::make_shared<FadingConstraints>(nearest_on_line()),
                  {{"l1_exact_penalty_barrier", "yes"}});
  EXPECT_EQ(solve.run(), -13);
  // The numbers left in g by the refused call must not be passed on, so NaN takes their place.
  EXPECT_THAT(solve.solution().g, Each(IsNan()));
}

/// Notes its evaluations of f and g, each with its "new x" flag, and the hand-back of the solution.
struct RecordingProblem : FormulaProblem {
  using FormulaProblem::FormulaProblem;
  std::optional<double> eval_f(std::span<const double> x, bool new_x) override {
    calls.emplace_back("f", new_x);
    return FormulaProblem::eval_f(x, new_x);
  }
  bool eval_g(std::span<const double> x, bool new_x, std::span<double> g) override {
    calls.emplace_back("g", new_x);
    return FormulaProblem::eval_g(x, new_x, g);
  }
  void finalize_solution(const SolutionReport& report) override {
    // The flag has no meaning for this entry; false only fills the pair.
    calls.emplace_back("finalize", false);
    FormulaProblem::finalize_solution(report);
  }
  std::vector<std::pair<std::string, bool>> calls;
};

TEST(L1Penalty, HandsBackTheObjectiveAndThenTheConstraintsAtTheSamePoint) {
  const auto problem = std::make_shared<RecordingProblem>(nearest_on_line(10));
  TestSolve solve(problem, {{"l1_exact_penalty_barrier", "yes"}});
  EXPECT_EQ(solve.run(), 0);
  ASSERT_GE(problem->calls.size(), 3U);
  // The objective is evaluated first and announces the new point, so the constraints can follow
  // with false and the problem may reuse what it worked out for x.
  EXPECT_THAT(std::vector(problem->calls.end() - 3, problem->calls.end()),
              ElementsAre(Pair("f", true), Pair("g", false), Pair("finalize", false)));
}

TEST(Fallbacks, L1RerunRescuesRedundantEqualities) {
  // Both equalities say x₀ = 1, so one variable faces two constraints with dependent gradients.
  // The plain solve ends with −10, whereas the ℓ1 form gives each equality slacks of its own.
  const Formulas redundant{
      [](Variables x) { return square(x[0]); },
      {3},
      {{[](Variables x) { return x[0]; }, {1, 1}}, {[](Variables x) { return 2 * x[0]; }, {2, 2}}}};
  EXPECT_EQ(TestSolve(redundant).run(), -10);
  TestSolve solve(redundant, {{"l1_fallback_on_restoration_failure", "yes"}});
  EXPECT_EQ(solve.run(), 0);
  EXPECT_THAT(solve.solution().x, Pointwise(DoubleNear(1e-7), {1.0}));
  // The rerun switches the penalty on for itself, and this must not show in the caller's options.
  EXPECT_NE(solve.application.options.user_bool("l1_exact_penalty_barrier"), true);
}

TEST(Fallbacks, OtherBarrierStrategyRescuesAStalledSolve) {
  // From μ = 0.1 one decrease leads to 0.099 by the factor or to about 0.098 by the power, so
  // thirty iterations are far too few for the monotone strategy.
  const Settings sluggish{{"mu_linear_decrease_factor", 0.99},
                          {"mu_superlinear_decrease_power", 1.01},
                          {"mu_allow_fast_monotone_decrease", "no"},
                          {"max_iter", 30}};
  EXPECT_EQ(TestSolve(hs71(), sluggish).run(), -1);

  WatchedSolve solve(hs71(), sluggish);
  set_options(solve.application.options, {{"mu_strategy_fallback", "yes"}});
  EXPECT_EQ(solve.run(), 0);
  // The restoration phase is offered the monotone strategy in both runs, although the second
  // solves with the other one.
  EXPECT_EQ(solve.restoration_strategies, std::vector(2, MuStrategy::Monotone));
  EXPECT_EQ(solve.hook_calls, 1);
  EXPECT_LT(solve.problem->optimality_error(solve.solution()), 1e-5);
  EXPECT_LT(solve.statistics().final_kkt_error, 1e-7);
  EXPECT_NE(solve.application.options.user_string("mu_strategy"), "adaptive");
}

TEST(Fallbacks, FailedRerunLeavesNoTrace) {
  // The first ending stops at the iteration limit, and the second accepts a rough point early. In
  // both, the rerun brings no better result, so the first one has to be kept.
  const Settings endings[] = {
      {{"max_iter", 3}},
      {{"acceptable_tol", 1e-2}, {"acceptable_iter", 1}, {"l1_penalty_init", 10.0}}};
  for (const char* fallback : {"mu_strategy_fallback", "l1_fallback_on_restoration_failure"}) {
    for (const Settings& ending : endings) {
      // The parentheses are needed: without them the first + would join two character pointers,
      // which does not compile.
      SCOPED_TRACE(fallback + (" after " + ending[0].name));
      WatchedSolve plain(hs71(), ending);
      WatchedSolve rerun(hs71(), ending);
      set_options(rerun.application.options, {{fallback, "yes"}});
      EXPECT_EQ(rerun.run(), plain.run());
      // Guards the comparisons that follow, which would hold trivially if no rerun had taken
      // place.
      EXPECT_GT(rerun.runs(), 1U);
      EXPECT_EQ(rerun.problem->solutions.size(), 1U);
      EXPECT_EQ(rerun.solution().x, plain.solution().x);
      EXPECT_EQ(rerun.statistics().final_kkt_error, plain.statistics().final_kkt_error);
      EXPECT_EQ(rerun.hook_calls, plain.hook_calls);
    }
  }
}

TEST(Fallbacks, EveryRunBorrowsThePooledBackend) {
  const struct {
    const char* name;
    Formulas formulas;
    Settings settings;
    std::size_t runs;
  } cases[] = {
      {"other barrier strategy", hs71(), {{"max_iter", 3}, {"mu_strategy_fallback", "yes"}}, 2},
      {"l1 rerun", hs71(), {{"max_iter", 3}, {"l1_fallback_on_restoration_failure", "yes"}}, 2},
      {"l1 passes", nearest_on_line(10), {{"l1_exact_penalty_barrier", "yes"}}, 3},
  };
  for (const auto& expected : cases) {
    SCOPED_TRACE(expected.name);
    WatchedSolve solve(expected.formulas, expected.settings);
    const auto pool = std::make_shared<SolverBackendPool>(OrvexConfig{});
    pooled_backend_factory(solve.application, pool);
    // The status is dropped because only the borrowing counts here.
    static_cast<void>(solve.run());
    ASSERT_EQ(solve.runs(), expected.runs);
    EXPECT_EQ(pool->usage().loans, expected.runs);
    // One solver serves all the loans, so each run has to give it back before the next one
    // borrows.
    EXPECT_EQ(pool->usage().solvers_built, 1U);
  }
}

TEST(Fallbacks, AtMostOneRerunIsTriedAndOnlyWhereItCanHelp) {
  const auto runs = [](Formulas formulas, const Setting& limit) {
    WatchedSolve solve(
        std::move(formulas),
        {{"mu_strategy_fallback", "yes"}, {"l1_fallback_on_restoration_failure", "yes"}, limit});
    EXPECT_LT(solve.run(), 0);
    // A plain run reports its iteration 0 once, so this counts the runs the problem could see,
    // while runs() counts all of them.
    const auto starts =
        std::ranges::count(solve.problem->iterations, 0, &IntermediateData::iter_count);
    return std::pair<int, int>(solve.runs(), starts);
  };
  // The second number leaves out ℓ1 runs, which make no intermediate callbacks.
  EXPECT_EQ(runs(hs71(), {"max_iter", 1}), std::pair(2, 1));
  // Here both runs are visible, so the rerun was the one with the other barrier strategy; without
  // constraints the ℓ1 penalty has nothing to act on.
  EXPECT_EQ(runs(rosenbrock(), {"max_iter", 1}), std::pair(2, 2));
  // No time is left for a second attempt, so none is made.
  EXPECT_EQ(runs(hs71(), {"max_wall_time", 1e-12}), std::pair(1, 1));
}

}  // namespace
}  // namespace tarsel::testing
