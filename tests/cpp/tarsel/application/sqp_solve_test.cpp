/*
 * Runs the active-set SQP algorithm through the application and checks what reaches the caller
 * when the solve fails, and when the problem stops answering after set-up. The first test feeds in
 * warm starts that fail at different depths and reads the cause from the log. The second compares
 * a forgetful problem with an ordinary one on the same formulas, so that every difference comes
 * from the missing sizes.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "support/captured_log.h"
#include "support/scoped_environment.h"
#include "support/test_solve.h"

namespace tarsel::testing {
namespace {

/// Tells its sizes only once, to the set-up of the solve.
class ForgetfulProblem : public FormulaProblem {
 public:
  using FormulaProblem::FormulaProblem;

  // Only the first call gets an answer, so a solve can start, but any later step that asks for the
  // sizes again must cope with nullopt.
  std::optional<NlpInfo> get_nlp_info() override {
    if (told_) return std::nullopt;
    told_ = true;
    return FormulaProblem::get_nlp_info();
  }

 private:
  bool told_ = false;
};

TEST(SqpSolve, AnErrorReportsNoSolutionAndShowsItsCauseOnRequest) {
  // The problem has two variables and no rows. The first start carries a multiplier for a row that
  // does not exist, and the second a working set for one bound instead of two. The third fits, but
  // x1 has no bounds and a linear objective, so the subproblem is unbounded.
  const std::vector<std::pair<sqp::SqpWarmStart, std::string>> cases = {
      {{{0, 0}, {0}, {0, 0}}, R"(DimensionMismatch("warm.lambda_g length 1 must equal m = 0"))"},
      {{{0, 0}, {}, {0, 0}, qp::WorkingSet::all_inactive(1, 0)},
       R"(QpFailure(WarmStartDimensionMismatch("bounds.len() = 1 but problem n = 2")))"},
      {{{0, 0}, {}, {0, 0}},
       R"(QpFailure(LinearSolverFailure("QP subproblem returned status unbounded")))"},
  };
  const ScopedEnvironment debug("TARSEL_DBG_SQP", "1");
  for (const auto& [start, cause] : cases) {
    // A fresh log for each case keeps an earlier cause from satisfying a later search.
    const CapturedLog log;
    TestSolve solve(
        {.objective = [](Variables x) { return x[0] + x[1]; }, .start = {0, 0}, .bounds = {{1, 1}}},
        {{"algorithm", "active-set-sqp"}});
    solve.application.sqp_warm_start = start;
    EXPECT_EQ(solve.run(), -199);
    EXPECT_TRUE(solve.problem->solutions.empty());
    // The warm start is used up even by a solve that fails.
    EXPECT_FALSE(solve.application.sqp_warm_start);
    EXPECT_NE(log.text().find("[SQP] optimize_with_warm_start error: " + cause), std::string::npos)
        << log.text();
  }
}

TEST(SqpSolve, AProblemThatNoLongerTellsItsSizesGetsTheReportButNoSolution) {
  // The solution (0.5, 1.5) has both the upper bound of x0 and the constraint strongly active.
  const Formulas formulas{
      .objective = [](Variables x) { return (x[0] - 2) * (x[0] - 2) + (x[1] - 2) * (x[1] - 2); },
      .start = {0, 0},
      .rows = {{[](Variables x) { return x[0] + x[1]; }, {.upper = 2}}},
      .bounds = {{0, 0.5}},
  };
  // A factor other than 1 tells the scaled objective from the problem's own.
  const Settings settings = {{"algorithm", "active-set-sqp"}, {"obj_scaling_factor", 4.0}};
  TestSolve reference(formulas, settings);
  TestSolve forgetful(std::make_shared<ForgetfulProblem>(formulas), settings);
  ASSERT_EQ(reference.run(), 0);
  ASSERT_EQ(forgetful.run(), 0);

  EXPECT_EQ(reference.problem->solutions.size(), 1);
  EXPECT_TRUE(forgetful.problem->solutions.empty());
  ASSERT_TRUE(reference.application.final_working_set);
  EXPECT_EQ(reference.application.final_working_set->bounds[0], qp::ActiveStatus::AtUpper);
  EXPECT_EQ(forgetful.application.final_working_set, reference.application.final_working_set);
  const SolveStatistics& expected = reference.statistics();
  const SolveStatistics& got = forgetful.statistics();
  EXPECT_GT(expected.iter_count, 0);
  EXPECT_EQ(got.iter_count, expected.iter_count);
  EXPECT_EQ(got.scaled_obj_val, expected.scaled_obj_val);
  EXPECT_EQ(got.final_dual_inf, expected.final_dual_inf);
  EXPECT_EQ(got.final_constr_viol, expected.final_constr_viol);
  EXPECT_EQ(got.final_unscaled_kkt_error, expected.final_unscaled_kkt_error);
  // Nothing evaluated the problem, so its objective is the one the solver saw.
  EXPECT_DOUBLE_EQ(expected.obj_val, 2.5);
  EXPECT_DOUBLE_EQ(got.scaled_obj_val, 4.0 * expected.obj_val);
  EXPECT_EQ(got.obj_val, got.scaled_obj_val);
}

}  // namespace
}  // namespace tarsel::testing
