#include <gtest/gtest.h>

#include <string>

#include "support/captured_log.h"
#include "support/scoped_environment.h"
#include "support/test_solve.h"

namespace tarsel::testing {
namespace {

TEST(SqpSolve, AnErrorReportsNoSolutionAndShowsItsCauseOnRequest) {
  const std::vector<std::pair<sqp::SqpWarmStart, std::string>> cases = {
      {{{0, 0}, {0}, {0, 0}}, R"(DimensionMismatch("warm.lambda_g length 1 must equal m = 0"))"},
      {{{0, 0}, {}, {0, 0}, qp::WorkingSet::all_inactive(1, 0)},
       R"(QpFailure(WarmStartDimensionMismatch("bounds.len() = 1 but problem n = 2")))"},
      {{{0, 0}, {}, {0, 0}},
       R"(QpFailure(LinearSolverFailure("QP subproblem returned status unbounded")))"},
  };
  const ScopedEnvironment debug("TARSEL_DBG_SQP", "1");
  for (const auto& [start, cause] : cases) {
    const CapturedLog log;
    TestSolve solve(
        {.objective = [](Variables x) { return x[0] + x[1]; }, .start = {0, 0}, .bounds = {{1, 1}}},
        {{"algorithm", "active-set-sqp"}});
    solve.application.sqp_warm_start = start;
    EXPECT_EQ(solve.run(), -199);
    EXPECT_TRUE(solve.problem->solutions.empty());
    EXPECT_FALSE(solve.application.sqp_warm_start);
    EXPECT_NE(log.text().find("[SQP] optimize_with_warm_start error: " + cause), std::string::npos)
        << log.text();
  }
}

}  // namespace
}  // namespace tarsel::testing
