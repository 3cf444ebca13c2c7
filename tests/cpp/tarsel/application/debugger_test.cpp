/*
 * Runs small problems under a callback that inspects the solver, edits its state and may end the
 * solve by returning true. The helper debug installs the callback before the run starts, and
 * at_first narrows it to the first occurrence of one event. A stop made by the callback shows as
 * status 5, so that status also proves that the awaited event was reached. The later tests edit
 * multipliers and slacks, or choose an extreme problem, to see how the solver corrects the values.
 */
#include <gmock/gmock.h>

#include "support/callback_debugger.h"
#include "support/captured_log.h"
#include "support/known_problems.h"
#include "support/test_solve.h"
#include "tarsel/algorithm/nlp_introspection_view.h"

namespace tarsel::testing {
namespace {

using ::testing::DoubleNear;
using ::testing::HasSubstr;
using ::testing::Pointwise;

int debug(TestSolve& solve, CallbackDebugger::Callback callback, bool wants_factor = false) {
  solve.application.debugger = std::make_shared<CallbackDebugger>(callback, wants_factor);
  return solve.run();
}

/// Runs `inspect` at the first such event of hs71 and stops there.
void at_first(DebuggerEvent event, const std::function<void(SolverIntrospection&)>& inspect,
              bool wants_factor = false) {
  // Unrelaxed bounds make the slacks come out as exact numbers, and a scaling of 0.5 tells the
  // unscaled objective from the scaled one.
  TestSolve solve(hs71(), {{"bound_relax_factor", 0.0}, {"obj_scaling_factor", 0.5}});
  const auto callback = [&](SolverIntrospection& view) {
    if (view.event() == event) inspect(view);
    return view.event() == event;
  };
  EXPECT_EQ(debug(solve, callback, wants_factor), 5);
}

TEST(Debugger, SeesEveryEventInOrderAndMayStopAtAllButTheLast) {
  // Each digit is the number of an event. With max_iter at 1, iteration 0 gives 0123, iteration 1
  // gets no further than its 0, and 7 reports the end.
  for (const std::string expected : {"0", "01", "012", "0123", "01230", "012307"}) {
    TestSolve solve(hs71(), {{"max_iter", 1}});
    std::string events;
    const int status = debug(solve, [&](SolverIntrospection& view) {
      events += std::to_string(static_cast<int>(view.event()));
      const bool finished = view.event() == DebuggerEvent::Finished;
      EXPECT_EQ(view.event_message().value_or(""), finished ? "MaxiterExceeded" : "");
      return events == expected;
    });
    EXPECT_EQ(events, expected);
    // The callback returns true at the last event too, but by then the outcome is settled and the
    // run keeps the −1 of the iteration limit.
    EXPECT_EQ(status, expected.ends_with('7') ? -1 : 5);
  }
}

TEST(Debugger, ReadsTheIterateAndWhatFollowsFromIt) {
  at_first(DebuggerEvent::IterationStart, [](SolverIntrospection& view) {
    std::string dimensions;
    for (const auto& [name, dim] : view.block_names())
      dimensions += base::format("{}{} ", name, dim);
    // The inequality of hs71 is bounded only from below, hence the empty v_u, while all four
    // variables have both bounds.
    EXPECT_EQ(dimensions, "x4 s1 y_c1 y_d1 z_l4 z_u4 v_l1 v_u0 ");
    EXPECT_EQ(view.read_block("X"), std::nullopt);
    // At the first start of an iteration no linear system has been solved, so there is neither a
    // direction nor a summary.
    EXPECT_EQ(view.read_direction_block("x"), std::nullopt);
    EXPECT_FALSE(view.linear_solve_summary());

    ASSERT_EQ(view.write_block("x", std::vector{2.0, 3.0, 4.0, 1.5}), std::nullopt);
    ASSERT_EQ(view.set_element("s", 0, 30.0), std::nullopt);
    // The objective at the edited point is 2 · 1.5 · (2 + 3 + 4) + 4 = 31; the scaled value would
    // be 15.5.
    EXPECT_EQ(view.unscaled_objective(), 31.0);
    EXPECT_EQ(view.read_slack("x_u"), std::vector({3.0, 2.0, 1.0, 3.5}));
    EXPECT_EQ(view.read_slack("s_l"), std::vector({5.0}));
    EXPECT_EQ(view.read_slack("x"), std::nullopt);
    // The squares add up to 31.25 where 40 is required, which leaves −8.75. The product of the
    // entries is 36, which exceeds the edited s of 30 by 6. The larger size counts.
    EXPECT_EQ(view.primal_infeasibility(), 8.75);
    const auto primal = view.primal_residuals().value();
    ASSERT_EQ(primal.size(), 2U);
    EXPECT_EQ(primal[0].value, -8.75);
    EXPECT_EQ(primal[1].value, 6.0);
    // The index counts within the residual's own kind, so the second entry of the list still has
    // index 0.
    EXPECT_EQ(primal[1].index, 0U);
    EXPECT_EQ(primal[1].kind, ResidualKind::InequalityConstraint);
    const auto dual = view.dual_residuals().value();
    ASSERT_EQ(dual.size(), 5U);
    EXPECT_EQ(dual[4].kind, ResidualKind::StationarityS);
    // With v_u empty, only the constraint multiplier and the lower bound multiplier enter the
    // stationarity of s.
    EXPECT_EQ(dual[4].value, -view.read_block("y_d")->at(0) - view.read_block("v_l")->at(0));
  });
}

TEST(Debugger, RefusedEditsSayWhyAndChangeNothing) {
  at_first(DebuggerEvent::IterationStart, [](SolverIntrospection& view) {
    const auto x = view.read_block("x");
    EXPECT_EQ(view.write_block("w", {}),
              R"(unknown block `w` (expected one of ["x", "s", "y_c", "y_d", "z_l", "z_u", "v_l", )"
              R"("v_u"]))");
    EXPECT_EQ(view.write_block("x", std::vector{1.0}), "block `x` has dimension 4, got 1 value(s)");
    EXPECT_EQ(view.set_element("x", 4, 1.0), "index 4 out of range for block `x` (dimension 4)");
    EXPECT_EQ(view.set_element("w", 0, 1.0), "unknown block `w` or no iterate yet");
    EXPECT_EQ(view.set_mu(0.0), "mu must be finite and positive, got 0");
    EXPECT_EQ(view.set_mu(base::kNaN), "mu must be finite and positive, got NaN");
    EXPECT_EQ(view.read_block("x"), x);
    EXPECT_EQ(view.mu(), 0.1);
  });
}

TEST(Debugger, GetsTheKktMatrixOnlyOnRequest) {
  for (const bool wanted : {false, true}) {
    const auto inspect = [&](SolverIntrospection& view) {
      const LinearSolveSummary summary = view.linear_solve_summary().value();
      EXPECT_EQ(summary.status, "Success");
      // The matrix has seven rows: four for x and one for s give the five positive eigenvalues,
      // and the two constraints give the two negative ones.
      EXPECT_EQ(summary.neg_evals, 2);
      EXPECT_EQ(summary.pos_evals, 5);
      EXPECT_TRUE(summary.inertia_correct);
      EXPECT_EQ(view.linear_solve_iteration(), 0);
      EXPECT_EQ(view.read_direction_block("x").value().size(), 4U);
      ASSERT_EQ(view.has_kkt_matrix(), wanted);
      ASSERT_EQ(view.has_factor_export(), wanted);
      if (!wanted) return;
      EXPECT_EQ(view.kkt_matrix()->dim, 7);
      EXPECT_TRUE(view.factor_export()->L_vals);
    };
    at_first(DebuggerEvent::DirectionComputed, inspect, wanted);
  }
}

TEST(Debugger, RewindsToASnapshot) {
  TestSolve solve(hs71());
  std::unique_ptr<IterateSnapshot> saved;
  bool rewound = false;
  const int status = debug(solve, [&](SolverIntrospection& view) {
    // Without `rewound` the solve would be sent back again each time it came to iteration 5.
    if (view.event() != DebuggerEvent::IterationStart || rewound) return false;
    if (view.current_iteration() == 1) saved = view.snapshot();
    if (view.current_iteration() < 5) return false;
    // If μ had not fallen since the snapshot, the equality checked after the rewind would prove
    // nothing.
    EXPECT_LT(view.mu(), saved->mu());
    rewound = view.restore_snapshot(*saved);
    EXPECT_EQ(view.current_iteration(), 1);
    EXPECT_EQ(view.mu(), saved->mu());
    EXPECT_EQ(view.read_block("z_l"), saved->read_block("z_l"));
    return false;
  });
  EXPECT_EQ(status, 0);
  // Iteration 2 is reported once before the rewind and once after it.
  EXPECT_EQ(std::ranges::count(solve.problem->iterations, 2, &IntermediateData::iter_count), 2);
}

TEST(Debugger, LoosensTheTolerances) {
  TestSolve solve(rosenbrock());
  const int status = debug(solve, [](SolverIntrospection& view) {
    if (view.current_iteration() < 3) return false;
    // Loosening tol alone would not do, because the gradient has its own limit in dual_inf_tol.
    for (const char* name : {"max_iter", "tol", "dual_inf_tol"}) {
      dynamic_cast<NlpIntrospectionView&>(view).override_tolerance(name, 1e9);
    }
    return false;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(solve.statistics().iter_count, 3);
}

TEST(AcceptedStep, KeepsBoundMultipliersNearTheirCentralValues) {
  // At the centre the direction is zero, so multipliers that are edited after it has been computed
  // reach the correction as they are.
  const Formulas centred{
      [](Variables x) { return square(x[0]) + square(x[1]); }, {0, 0}, {}, {{-1, 1}, {-1, 1}}};
  // Every slack is 1 and μ is held at 1, so the central value of each multiplier is μ / slack = 1.
  // A factor of 1e10 either way then allows 1e-10 to 1e10, and the edited values are cut to those
  // ends.
  TestSolve solve(centred, {{"bound_relax_factor", 0.0}, {"mu_init", 1.0}, {"mu_target", 1.0}});
  const int status = debug(solve, [](SolverIntrospection& view) {
    if (view.event() == DebuggerEvent::DirectionComputed) {
      EXPECT_EQ(view.write_block("z_l", std::vector{1e20, 1e-20}), std::nullopt);
    }
    if (view.event() != DebuggerEvent::StepAccepted) return false;
    EXPECT_EQ(view.read_block("z_l"), std::vector({1e10, 1e-10}));
    EXPECT_EQ(view.read_block("z_u"), std::vector({1.0, 1.0}));
    return true;
  });
  EXPECT_EQ(status, 5);
}

TEST(AcceptedStep, RaisesAVanishedSlackByNoMoreThanSlackMove) {
  TestSolve solve(hs71(), {{"bound_relax_factor", 0.0}, {"slack_move", 1e-3}});
  const int status = debug(solve, [](SolverIntrospection& view) {
    // The lower bound of this variable is 1, so the edit leaves a slack of exactly 0, which is
    // read back as slack_move.
    EXPECT_EQ(view.set_element("x", 0, 1.0), std::nullopt);
    EXPECT_EQ(view.read_slack("x_l")->at(0), 1e-3);
    return true;
  });
  EXPECT_EQ(status, 5);
}

TEST(AcceptedStep, MovesABoundThatTheIterateHasReached) {
  const CapturedLog log;
  // Near 1e9 neighbouring doubles lie about 1.2e-7 apart, so a smaller distance to the bound
  // cannot be represented and the slack rounds to 0.
  const Formulas distant{[](Variables x) { return x[0]; }, {2e9}, {}, {{.lower = 1e9}}};
  TestSolve solve(distant, {{"bound_relax_factor", 0.0}});
  EXPECT_EQ(solve.run(), 0);
  EXPECT_THAT(log.text(), HasSubstr("slack_move: 1 slack(s) too small, adjusting variable bound"));
  EXPECT_THAT(solve.solution().x, Pointwise(DoubleNear(1e-2), {1e9}));
}

}  // namespace
}  // namespace tarsel::testing
