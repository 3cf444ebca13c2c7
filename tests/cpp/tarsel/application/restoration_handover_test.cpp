/*
 * Follows the handover between the main loop and the restoration phase, with a scripted phase in
 * place of a real one. StuckSolve makes each linear solve fail, so the main loop can only ask for
 * restoration, and the script then decides where x moves and what is reported back. The tests
 * compare the final status, the number of calls and the returned point. Others reach the phase
 * through a failed line search or a request of the barrier update, and the last reads the trace
 * output.
 */
#include <gmock/gmock.h>

#include "support/callback_debugger.h"
#include "support/captured_log.h"
#include "support/known_problems.h"
#include "support/scoped_environment.h"
#include "support/scripted_backend.h"
#include "support/test_solve.h"
#include "tarsel/algorithm/restoration_phase.h"
#include "tarsel/linalg/dense_vector.h"
#include "tarsel/state/voziz_data.h"

namespace tarsel::testing {
namespace {

using ::testing::HasSubstr;

/// Answers `outcome` after moving x by `shift`, every time.
struct Script {
  RestorationOutcome outcome = RestorationOutcome::Restored;
  std::vector<double> shift = {0, 0};
};

class ScriptedRestoration final : public RestorationPhase {
 public:
  explicit ScriptedRestoration(Script script) : script_(std::move(script)) {}

  RestorationOutcome perform_restoration(VozizData& data, const VozizCalculatedQuantities&,
                                         VozizNlp&, AugSystemSolver&) override {
    // The exchange clears the flag, so the caller has to hand over a filter anew before each call.
    EXPECT_TRUE(std::exchange(has_filter_, false));
    // The current x may be shared with other holders, so the shift goes into a copy.
    OwnedVector x = data.curr->x->make_new_copy();
    x->axpy(1.0, DenseVector(script_.shift));
    // The trial point starts as the whole current iterate, so the slacks and multipliers carry
    // over and only x differs. It is set for failing outcomes as well, and the caller has to
    // decide whether to use it.
    data.trial = data.curr;
    data.trial->x = std::move(x);
    return script_.outcome;
  }
  int iteration_count() const override { return 7; }
  void set_outer_filter(std::optional<OuterFilter> filter) override {
    has_filter_ = filter.has_value();
  }

 private:
  Script script_;
  bool has_filter_ = false;
};

/// A solve in which no linear system can be solved, so that every iteration asks for restoration.
struct StuckSolve : TestSolve {
  StuckSolve(std::vector<double> start, const std::optional<Script>& script,
             const Settings& settings = {})
      : TestSolve(started_at(std::move(start)), settings) {
    // A long supply of failures, so that no factorization succeeds however often the solver tries
    // again.
    backend.answers.assign(1000, SymSolverStatus::FatalError);
    application.linear_solver_factory = [this] {
      return std::make_unique<ScriptedBackend>(backend);
    };
    // The script is captured by value because the factory is called long after the constructor's
    // argument is gone. An empty script stands for a solver without a restoration phase.
    application.restoration_factory = [=](const auto&, const auto&) {
      return script ? std::make_unique<ScriptedRestoration>(*script) : nullptr;
    };
  }

  static Formulas started_at(std::vector<double> start) {
    Formulas formulas = nearest_on_line();
    formulas.start = std::move(start);
    return formulas;
  }

  BackendScript backend;
};

TEST(RestorationHandover, TurnsTheOutcomeIntoAStatus) {
  using enum RestorationOutcome;
  const Settings lenient{{"acceptable_tol", 10.0}};
  const struct {
    const char* name;
    std::vector<double> start;
    std::optional<Script> script;
    Settings settings;
    int status;
    int calls;
    std::vector<double> x;
  } cases[] = {
      {"no phase", {3, 1}, std::nullopt, {}, -3, 0, {3, 1}},
      {"failed", {3, 1}, Script{Failed, {1, 1}}, {}, -2, 1, {3, 1}},
      {"failed at an acceptable point", {2, 0}, Script{Failed}, lenient, 1, 1, {2, 0}},
      {"locally infeasible", {3, 1}, Script{LocallyInfeasible}, {}, 2, 1, {3, 1}},
      {"out of CPU time", {3, 1}, Script{CpuTimeExceeded}, {}, -4, 1, {3, 1}},
      {"out of time though acceptable", {2, 0}, Script{WallTimeExceeded}, lenient, -5, 1, {2, 0}},
      {"cycle far from feasible", {3, 1}, Script{}, {}, 2, 1, {3, 1}},
      {"cycle nearly feasible", {2, 1e-5}, Script{}, {}, -3, 1, {2, 1e-5}},
      {"nothing to restore", {2, 0}, Script{Restored, {1, -1}}, {}, 1, 2, {4, -2}},
      {"never leaves the restored point", {3, 1}, Script{Restored, {1, 0}}, {}, 2, 10, {13, 1}},
      {"back to the acceptable point", {2, 0}, Script{Restored, {1, 0}}, lenient, 1, 10, {2, 0}},
  };
  for (const auto& expected : cases) {
    SCOPED_TRACE(expected.name);
    StuckSolve solve(expected.start, expected.script, expected.settings);
    EXPECT_EQ(solve.run(), expected.status);
    EXPECT_EQ(solve.statistics().restoration_calls, expected.calls);
    // The scripted phase reports 7 iterations per call, so the total shows that each call is added
    // exactly once.
    EXPECT_EQ(solve.statistics().restoration_iterations, 7 * expected.calls);
    EXPECT_EQ(solve.solution().x, expected.x);
  }
}

TEST(RestorationHandover, DebuggerIsAskedAfterAFailedSearchAndAroundTheRestoration) {
  // The objective is defined nowhere but at the start, so the line search fails.
  const Formulas isolated{
      [](Variables x) { return x[0].value == 1.0 ? square(x[0]) : Jet(base::kNaN); }, {1, 1}};
  // Event 4 follows the failed search, 5 and 6 surround the restoration, and 7 is the end. Event 3
  // is missing because no trial step succeeds.
  for (const std::string expected : {"0124", "01245", "012456", "0124567"}) {
    TestSolve solve(isolated);
    solve.application.restoration_factory = [](const auto&, const auto&) {
      return std::make_unique<ScriptedRestoration>(Script{RestorationOutcome::Failed});
    };
    std::string events;
    solve.application.debugger = std::make_shared<CallbackDebugger>([&](SolverIntrospection& view) {
      events += std::to_string(static_cast<int>(view.event()));
      return events == expected;
    });
    EXPECT_EQ(solve.run(), expected.ends_with('7') ? -2 : 5);
    EXPECT_EQ(events, expected);
    // A stop at event 5 comes before the phase is called, so the count is still 0; at event 6 the
    // call has been made.
    EXPECT_EQ(solve.statistics().restoration_calls, expected.size() > 5 ? 1 : 0);
  }
}

TEST(RestorationHandover, BarrierUpdatesRequestIsMetOrReported) {
  for (const bool has_phase : {true, false}) {
    const CapturedLog log;
    TestSolve solve(hs71(), {{"mu_strategy", "adaptive"},
                             {"mu_oracle", "probing"},
                             {"probing_iterate_quality_factor", 1e-3},
                             {"max_iter", 2}});
    solve.application.restoration_factory = [=](const auto&, const auto&) {
      // The shift needs four entries here because hs71 has four variables, while the default has
      // only two.
      const Script script{RestorationOutcome::LocallyInfeasible, {0, 0, 0, 0}};
      return has_phase ? std::make_unique<ScriptedRestoration>(script) : nullptr;
    };
    // With a phase, its verdict of local infeasibility ends the solve. Without one, the request is
    // only logged and the solve goes on to the iteration limit.
    EXPECT_EQ(solve.run(), has_phase ? 2 : -1);
    EXPECT_EQ(log.text().find("fired at iter 1, but no restoration") == std::string::npos,
              has_phase);
  }
}

TEST(RestorationHandover, DebugSwitchesTraceEntriesAndCycles) {
  const ScopedEnvironment entries("TARSEL_DBG_RESTO", "");
  const ScopedEnvironment cycles("TARSEL_DBG_RESTO_CYCLE", "");
  const CapturedLog log;
  // The entry at (3, 4) misses the line by 5 and has the objective 9 + 16 = 25. The next entry is
  // at (6, 4): x has moved by 3, which is 0.5 relative to its largest entry, 6.
  StuckSolve({3, 4}, Script{RestorationOutcome::Restored, {3, 0}}).run();
  EXPECT_THAT(log.text(),
              HasSubstr("RESTO_ENTRY iter=0 theta=5.000000e0 barr=2.500000e1 near_feas_ct=0\n"));
  // Each entry happens exactly where the last restoration ended, so the distance to the recovered
  // point is 0 while the count of such repeats grows.
  EXPECT_THAT(log.text(), HasSubstr("entry-vs-entry dx_rel=5.000000e-1 ds_rel=0.000000e0\n"));
  EXPECT_THAT(log.text(),
              HasSubstr("entry-vs-recovery dx_rel=0.000000e0 ds_rel=0.000000e0 count=9\n"));
}

}  // namespace
}  // namespace tarsel::testing
