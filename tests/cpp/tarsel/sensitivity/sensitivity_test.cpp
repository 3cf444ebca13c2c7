/*
 * Solves small nonlinear programs, then differentiates their solutions through the KKT system and
 * compares the results with matrices, steps and messages known beforehand. The back solver is
 * built on a finished run that a hook hands over, while Solver and solve_with_sensitivity run the
 * optimization themselves. A BackendScript shared with the linear solver counts factorizations and
 * back solves and dictates failures, which shows when a factorization is reused and which of two
 * runs an answer or an error comes from.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "support/known_problems.h"
#include "support/scripted_backend.h"
#include "support/test_solve.h"
#include "tarsel/application/solve_run.h"
#include "tarsel/linalg/flat.h"
#include "tarsel/sensitivity/optimize_with_hook.h"
#include "tarsel/sensitivity/sens_application.h"
#include "tarsel/sensitivity/solve_with_sensitivity.h"
#include "tarsel/sensitivity/solver.h"

namespace tarsel::testing {
namespace {

using ::testing::DoubleNear;
using ::testing::Pointwise;
using Values = std::vector<double>;

const std::vector<Index> kPin{1};
const Values kUnitDelta{1.0};

Solver solver_of(TestSolve solve) { return {std::move(solve.application), solve.problem}; }

// The copy of the shared pointer in `kept` lets the run be read after `solve`, and the application
// in it, is destroyed at the end of this call.
std::shared_ptr<SolveRun> converged_run(TestSolve solve) {
  std::shared_ptr<SolveRun> kept;
  optimize_with_hook(solve.application, solve.problem, [&](const auto& run) { kept = run; });
  return kept;
}

// The factory holds a reference to the caller's script, so later changes to the script still take
// effect, and the script has to outlive the application.
void attach(TestSolve& solve, BackendScript& script) {
  solve.application.linear_solver_factory = [&] {
    return std::make_unique<ScriptedBackend>(script);
  };
}

/// A quadratic program with one row of each kind and with all four kinds of bounds. Its gradients
/// are steep enough to be scaled.
Formulas steep_program() {
  // The equality gives x[1] = 1 - x[0]/2 and the objective pulls x[0] towards 3, so the solution
  // sits on the bound x[0] = 1 with x[1] = 0.5. The first row is then 400 - 450 = -50, well inside
  // its range.
  return {
      .objective = [](Variables x) { return 300 * square(x[0] - 3) + 200 * square(x[1] - x[0]); },
      .start = {0.5, 0.5},
      .rows = {{[](Variables x) { return 400 * x[0] - 900 * x[1]; }, {-800, 700}},
               {[](Variables x) { return 250 * x[0] + 500 * x[1]; }, {500, 500}}},
      .bounds = {{.upper = 1}, {.lower = -1}},
  };
}

TEST(KktSolve, SatisfiesTheEightBlockSystemInBothUnits) {
  const auto run = converged_run({steep_program(), {{"bound_relax_factor", 0.0}}});
  const auto backsolver = PdSensBacksolver::create(run).value();
  const OrigVozizNlp& nlp = run->nlp();
  ASSERT_EQ(backsolver.block_dims(), (BlockDims{2, 1, 1, 1, 1, 1, 1, 1}));
  const IteratesVector& curr = *run->data().curr;
  const Values x = read_flat(*curr.x);

  for (const bool scaled : {true, false}) {
    SCOPED_TRACE(scaled ? "scaled" : "natural");
    // These factors multiply the derivatives of objective, equality and inequality. In natural
    // units they are 1, so s_unit becomes 1 / d_scaling and undoes the scaling of s; in scaled
    // units both conversion factors below are 1.
    const double f = scaled ? nlp.obj_scaling() : 1.0;
    const double c = scaled ? nlp.c_scaling()[0] : 1.0;
    const double d = scaled ? nlp.d_scaling()[0] : 1.0;
    // The iterate is that of the scaled problem; these bring it to the units at hand.
    const double s_unit = d / nlp.d_scaling()[0];
    const double z_unit = f / nlp.obj_scaling();
    const double s = read_flat(*curr.s)[0] * s_unit;
    const double z_l = read_flat(*curr.z_l)[0] * z_unit;
    const double z_u = read_flat(*curr.z_u)[0] * z_unit;
    const double v_l = read_flat(*curr.v_l)[0] * z_unit / s_unit;
    const double v_u = read_flat(*curr.v_u)[0] * z_unit / s_unit;
    // Rows and columns run x (two), s, y_c, y_d, z_l, z_u, v_l, v_u. The last four rows are
    // linearized complementarity: multiplier times step plus slack times multiplier step. An upper
    // bound's slack shrinks as its variable grows, hence -z_u beside 1 - x[0].
    const std::vector<Values> matrix{
        {1000 * f, -400 * f, 0, 250 * c, 400 * d, 0, 1, 0, 0},
        {-400 * f, 400 * f, 0, 500 * c, -900 * d, -1, 0, 0, 0},
        {0, 0, 0, 0, -1, 0, 0, -1, 1},
        {250 * c, 500 * c, 0, 0, 0, 0, 0, 0, 0},
        {400 * d, -900 * d, -1, 0, 0, 0, 0, 0, 0},
        {0, z_l, 0, 0, 0, x[1] + 1, 0, 0, 0},
        {-z_u, 0, 0, 0, 0, 0, 1 - x[0], 0, 0},
        {0, 0, v_l, 0, 0, 0, 0, s + 800 * d, 0},
        {0, 0, -v_u, 0, 0, 0, 0, 0, 700 * d - s},
    };

    const Values rhs{3, -1, 4, 1, -5, 9, 2, -6, 5};
    Values u(rhs.size());
    ASSERT_TRUE(scaled ? backsolver.solve_scaled(rhs, u) : backsolver.solve_natural(rhs, u));
    for (std::size_t i = 0; i < rhs.size(); ++i) {
      // The active bound costs the unrefined solve some digits: its Σ is about 10¹⁰.
      EXPECT_NEAR(std::inner_product(u.begin(), u.end(), matrix[i].begin(), 0.0), rhs[i], 1e-4)
          << "row " << i;
    }
  }
}

TEST(KktSolve, FailsWithoutAHessianOrWithWrongLengths) {
  const auto run = converged_run({nearest_on_line()});
  const auto backsolver = PdSensBacksolver::create(run).value();
  Values out(3);
  // The system has three unknowns: a right-hand side of 2 is too short, and a batch of two needs 6
  // entries on both sides, which `out` lacks.
  EXPECT_FALSE(backsolver.solve_scaled(Values(2), out));
  EXPECT_FALSE(backsolver.solve_many_cached(Values(6), out, 2));
  EXPECT_TRUE(backsolver.solve_scaled(Values(3), out));
  run->data().w = nullptr;
  EXPECT_FALSE(backsolver.solve_scaled(Values(3), out));
}

TEST(Solver, FactorsOnceAndSolvesABatchInOnePass) {
  for (const char* hessian : {"exact", "limited-memory"}) {
    SCOPED_TRACE(hessian);
    BackendScript script;
    TestSolve solve(hs71(), {{"hessian_approximation", hessian}});
    attach(solve, script);
    Solver solver = solver_of(std::move(solve));
    ASSERT_EQ(solver.solve(), ApplicationStatus::SolveSucceeded);

    // The optimization factors too, so the count starts anew here. The parametric step makes the
    // one factorization that the batch and the reduced Hessian below reuse.
    script.factorizations = 0;
    const Values rhs(3 * solver.kkt_dim().value(), 1.0);
    Values lhs(rhs.size());
    EXPECT_TRUE(solver.parametric_step(kPin, kUnitDelta));
    EXPECT_EQ(script.factorizations, 1);

    script.back_solves = 0;
    EXPECT_TRUE(solver.kkt_solve_many(rhs, lhs, 3, /*scaled=*/false));
    EXPECT_EQ(script.back_solves, hessian == std::string_view("exact") ? 1 : 3);
    script.back_solves = 0;
    EXPECT_TRUE(solver.reduced_hessian(std::vector<Index>{1, 1}, 1.0));
    EXPECT_EQ(script.back_solves, 1);
    EXPECT_EQ(script.factorizations, 1);
  }
}

TEST(Solver, ReportsWhatWentWrongAndStaysUsable) {
  BackendScript script;
  TestSolve solve(hs71());
  attach(solve, script);
  Solver solver = solver_of(std::move(solve));
  EXPECT_EQ(solver.parametric_step(kPin, Values(3)).error().message,
            "Solver: deltas length 3 != expected 1");
  ASSERT_EQ(solver.solve(), ApplicationStatus::SolveSucceeded);

  Values lhs(17);
  EXPECT_EQ(solver.kkt_solve(Values(16), lhs, false).error().message,
            "Solver: lhs length 17 != expected 16");
  // 2^60 right-hand sides of 16 entries need 2^64 values, one more than the largest 64-bit size. A
  // wrapped product would be 0 and match the empty spans, so the expected length must not
  // overflow.
  EXPECT_EQ(solver.kkt_solve_many({}, {}, std::size_t{1} << 60, false).error().message,
            "Solver: rhs length 0 != expected 18446744073709551616");
  EXPECT_EQ(solver.reduced_hessian(std::vector<Index>{2}, 1.0).error().message,
            "Solver: sensitivity computation failed: pin constraint index 2 out of range [0, m=2)");
  // The single scripted failure is spent in the next call, so the same request succeeds right
  // after it.
  script.answers = {SymSolverStatus::FatalError};
  EXPECT_EQ(solver.reduced_hessian(kPin, 1.0).error().message,
            "Solver: sensitivity computation failed: "
            "SensApplication::compute_reduced_hessian failed");
  EXPECT_TRUE(solver.reduced_hessian(kPin, 1.0));
}

/// A first run that only reaches the acceptable level, because `script` spoils its steps, and then
/// the ℓ1 fallback with a sound backend. One pass is too few for that to succeed.
TestSolve with_fallback(BackendScript& script, int max_passes) {
  TestSolve solve(nearest_on_line(10), {{"acceptable_tol", 1e-3},
                                        {"acceptable_iter", 5},
                                        {"l1_penalty_max_outer_iter", max_passes},
                                        {"l1_fallback_on_restoration_failure", "yes"}});
  script.solution_factor = 0.1;
  attach(solve, script);
  return solve;
}

TEST(Fallbacks, SolverKeepsTheRunWhoseSolutionIsReturned) {
  BackendScript script;
  Solver first_stands = solver_of(with_fallback(script, 1));
  EXPECT_EQ(first_stands.solve(), ApplicationStatus::SolvedToAcceptableLevel);
  // The width of the x block tells which run was kept: 2 variables in the problem itself, 4 in the
  // ℓ1 rerun.
  EXPECT_EQ(first_stands.block_dims().value()[0], 2U);
  Solver rerun_wins = solver_of(with_fallback(script, 8));
  EXPECT_EQ(rerun_wins.solve(), ApplicationStatus::SolveSucceeded);
  EXPECT_EQ(rerun_wins.block_dims().value()[0], 4U);
}

TEST(Fallbacks, ASuccessfulRerunClearsTheErrorOfTheFirstRun) {
  const auto result_with = [](int max_passes) {
    BackendScript script;
    TestSolve solve = with_fallback(script, max_passes);
    // The first run's backend fails at the factorization after the last one that the solve needs.
    TestSolve rehearsal = with_fallback(script, 1);
    rehearsal.run();
    // The rehearsal has counted the first run's factorizations, and as many successes let the real
    // one through; the failure behind them lands on its sensitivity step. With one pass that run
    // stands and its error is returned, with eight the rerun replaces it.
    script.answers.assign(script.factorizations, SymSolverStatus::Success);
    script.answers.push_back(SymSolverStatus::FatalError);
    return solve_with_sensitivity(solve.application, {{0}, kUnitDelta}, solve.problem);
  };
  EXPECT_EQ(result_with(1).error, "SensApplication::parametric_step failed");
  const SensResult result = result_with(8);
  EXPECT_EQ(result.status, ApplicationStatus::SolveSucceeded);
  EXPECT_EQ(result.error, std::nullopt);
  EXPECT_THAT(result.dx.value(), Pointwise(DoubleNear(1e-6), Values{0.5, 0.5}));
}

TEST(IndexSchurData, ChecksItsPartsAndAppliesItsSigns) {
  EXPECT_EQ(IndexSchurData::from_parts({5, 7}, {1}).error(), SchurDataError::DimensionMismatch);
  EXPECT_EQ(IndexSchurData::from_parts({5, 7}, {1, 0}).error(), SchurDataError::ZeroSign);
  EXPECT_EQ(IndexSchurData::from_rows({5, 7}).get_row(2).error(), SchurDataError::RowOutOfRange);

  // The optimal value is p²/2, and the multiplier of the pin stands in row 2.
  const auto backsolver = PdSensBacksolver::create(converged_run({nearest_on_line()})).value();
  // Deltas 3 and 1 reach the same row with signs 1 and -1, a net change of 2: both variables move
  // by 1 and the multiplier by -2. That is -1 per unit, and entry (i, j) of the reduced Hessian is
  // -1 times both signs.
  const SensApplication sens(backsolver, IndexSchurData::from_parts({2, 2}, {1, -1}).value());
  EXPECT_THAT(sens.parametric_step(Values{3, 1}).value(),
              Pointwise(DoubleNear(1e-12), Values{1, 1, -2}));
  EXPECT_THAT(sens.compute_reduced_hessian().value(),
              Pointwise(DoubleNear(1e-12), Values{-1, 1, 1, -1}));
  // Row 3 is past the end of the three-row system, which IndexSchurData does not know, so the
  // failure appears when the step is computed.
  EXPECT_FALSE(
      SensApplication(backsolver, IndexSchurData::from_rows({3})).parametric_step(kUnitDelta));
}

}  // namespace
}  // namespace tarsel::testing
