/*
 * Checks that an error made small by huge multipliers is not enough to end a solve while the plain
 * gradient is still large.
 */
#include "tarsel/algorithm/opt_error_conv_check.h"

#include <gtest/gtest.h>

#include "support/quadratic_nlp.h"

namespace tarsel::testing {
namespace {

TEST(OptErrorConvCheck, HugeMultipliersDoNotExcuseAGradientOfOrderOne) {
  for (const double slope : {0.5, 1e-5}) {
    // The multipliers of x₀ = 0, stated twice, cancel. Nothing balances the slope along x₁.
    const QuadraticModel model{.x_bounds = {{}, {}, {}},
                               .f = {.linear = {0, slope, 0}},
                               .c = {{.linear = {1, 0, 0}}, {.linear = {1, 0, 0}}}};
    const RunState run(model, {.x = {0, 0, 0}, .y_c = {1e12, -1e12}});
    const double error = run.cq.curr_nlp_error();
    // Multipliers of 1e12 enlarge the error's scaling, so even a slope of 0.5 slips below tol and
    // the status rests on the other limits.
    ASSERT_LT(error, OptErrorConvCheck::Settings{}.tol);
    EXPECT_EQ(OptErrorConvCheck({}).check_convergence(0, run.data, run.cq, error),
              slope == 0.5 ? ConvergenceStatus::Continue : ConvergenceStatus::Converged);
  }
}

}  // namespace
}  // namespace tarsel::testing
