#include "tarsel/convex/verdict.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tarsel::convex {
namespace {

/// min x₀ + 2x₁ subject to x₀ + x₁ = 1 and x ≥ 0, written as rows −x ≤ 0: its solution is x = (1,
/// 0) with y = −1 and z = (0, 1).
ConvexProblem small_lp() {
  return {.c = {1.0, 2.0},
          .A = {{0, 0, 1.0}, {0, 1, 1.0}},
          .b = {1.0},
          .G = {{0, 0, -1.0}, {1, 1, -1.0}},
          .h = {0.0, 0.0},
          .n = 2};
}

ConvexResult answer(std::vector<double> x, std::vector<double> y, std::vector<double> z) {
  return {.x = std::move(x),
          .y = std::move(y),
          .z = std::move(z),
          .z_lb = std::vector<double>(2),
          .z_ub = std::vector<double>(2)};
}

/// Row i of A times row_factors[i], row i of G times row_factors[m_eq + i] and the objective times
/// `objective`, with the multipliers that keep every term of the optimality conditions as it is.
void rescale(ConvexProblem& problem, ConvexResult& result, const std::vector<double>& row_factors,
             double objective) {
  const std::size_t m_eq = problem.m_eq();
  for (Triplet& entry : problem.A) entry.value *= row_factors[entry.row];
  for (Triplet& entry : problem.G) entry.value *= row_factors[m_eq + entry.row];
  for (std::size_t i = 0; i < m_eq; ++i) {
    problem.b[i] *= row_factors[i];
    result.y[i] *= objective / row_factors[i];
  }
  for (std::size_t i = 0; i < problem.m_ineq(); ++i) {
    problem.h[i] *= row_factors[m_eq + i];
    result.z[i] *= objective / row_factors[m_eq + i];
  }
  for (double& c : problem.c) c *= objective;
}

TEST(RelativeErrors, VanishAtTheSolutionAndKeepTheirValueInAnyUnits) {
  const RelativeErrors exact = relative_errors(answer({1, 0}, {-1}, {0, 1}), small_lp(), 1e-8);
  EXPECT_EQ(exact.worst(), 0.0);

  // Off by 1e-6 in x₀: the row x₀ + x₁ = 1, whose terms at x are of size 1, misses by 1e-6 of
  // them.
  const ConvexResult near = answer({1 + 1e-6, 0}, {-1 + 3e-9}, {2e-9, 1 - 4e-9});
  const RelativeErrors given = relative_errors(near, small_lp(), 1e-8);
  EXPECT_GT(given.primal, 0.99e-6);
  EXPECT_LE(given.primal, 1e-6);
  for (const double objective : {0x1p-40, 1.0, 0x1p+60}) {
    ConvexProblem problem = small_lp();
    ConvexResult result = near;
    rescale(problem, result, {0x1p+80, 0x1p-70, 0x1p+90}, objective);
    const RelativeErrors scaled = relative_errors(result, problem, 1e-8);
    EXPECT_EQ(scaled.primal, given.primal);
    EXPECT_EQ(scaled.dual, given.dual);
    EXPECT_EQ(scaled.gap, given.gap);
    EXPECT_EQ(scaled.complementarity, given.complementarity);
  }
  // x = D·x': column j of A and G and c_j times d_j, x_j over it.
  for (const std::vector<double>& d : {std::vector{0x1p-30, 0x1p+20}, {1e-3, 1e3}, {1e3, 1.0}}) {
    ConvexProblem problem = small_lp();
    ConvexResult result = near;
    for (Triplet& entry : problem.A) entry.value *= d[entry.col];
    for (Triplet& entry : problem.G) entry.value *= d[entry.col];
    for (std::size_t j = 0; j < 2; ++j) {
      problem.c[j] *= d[j];
      result.x[j] /= d[j];
    }
    const RelativeErrors scaled = relative_errors(result, problem, 1e-8);
    // The same to the rounding of the residuals and of the units.
    EXPECT_NEAR(scaled.primal, given.primal, 1e-6 * given.primal);
    EXPECT_NEAR(scaled.dual, given.dual, 1e-6 * given.dual);
    EXPECT_NEAR(scaled.gap, given.gap, 1e-6 * given.gap);
    EXPECT_NEAR(scaled.complementarity, given.complementarity, 1e-6 * given.complementarity);
  }
}

TEST(RelativeErrors, HoldComplementarityOnItsOwn) {
  // min x₀ subject to x₀ ≥ 0 (the row −x₀ ≤ 0) and x₁ = 1e6. At x₀ = 1e-3 with z = 1 and y =
  // −1e-9 the dual residual of x₁, −1e-9, times x₁ cancels z·s = 1e-3 in the gap exactly, so the
  // gap says nothing of the objective's error of 1e-3. That residual is small against the
  // objective's gradient, 1, though it is the whole of x₁'s own terms, and z·s is the whole of the
  // objective's terms at x.
  const ConvexProblem problem{
      .c = {1.0, 0.0}, .A = {{0, 1, 1.0}}, .b = {1e6}, .G = {{0, 0, -1.0}}, .h = {0.0}, .n = 2};
  ConvexResult off = answer({1e-3, 1e6}, {-1e-9}, {1.0});
  const RelativeErrors errors = relative_errors(off, problem, 1e-8);
  EXPECT_LT(errors.gap, 1e-12);
  EXPECT_DOUBLE_EQ(errors.complementarity, 1.0);
  EXPECT_DOUBLE_EQ(errors.dual, 1.0);
}

TEST(RelativeErrors, HoldARowToItsTermsNotToItsCoefficients) {
  // min x₀ + x₁ subject to 1e4·(x₀ + x₁) = 1 and x ≥ 0: at x₀ = 1.000044e-4 the row misses by
  // 4.4e-5 of its terms, though by only 2.2e-9 of its coefficients.
  const ConvexProblem problem{.c = {1.0, 1.0},
                              .A = {{0, 0, 1e4}, {0, 1, 1e4}},
                              .b = {1.0},
                              .lb = {0.0, 0.0},
                              .ub = {kInfiniteBound, kInfiniteBound},
                              .n = 2};
  ConvexResult off = answer({1.000044e-4, 0.0}, {-1e-4}, {});
  off.z_lb = {0.0, 0.0};
  EXPECT_NEAR(relative_errors(off, problem, 1e-8).primal, 4.4e-5 / 1.000044, 1e-12);
}

TEST(RelativeErrors, AFloorDoesNotHideComplementarityWhereTheObjectivesTermsArePresent) {
  // min Σ x_j² subject to Σ a_j·x_j = 1835 and x ≥ 0, with a_j from 1e-13 to 1e-4: the units of
  // the columns of tiny entries come out far above what x takes there. Its solution x* =
  // 1835·a/‖a‖² is interior, with y* = −2·1835/‖a‖². Two answers whose residuals vanish and that
  // are far from optimal in any units of a variable, of the row and of the objective:
  // - x*, y = (1 − 1e-4)·y*, z_lb = 2x + a·y = 2e-4·x*: Σ z_lb·x is 1e-4 of xᵀPx;
  // - x_j = 1835/Σ a, y = 0, z_lb = 2x: Σ z_lb·x is xᵀPx itself. The terms at x are then no more
  //   than the errors, as at an optimum of x = 0, and only the floor tells the two apart: the
  //   measures are far below the 1/2 that the terms give, though far above `tol`.
  constexpr std::size_t n = 100;
  ConvexProblem problem{.c = std::vector<double>(n),
                        .b = {1835.0},
                        .lb = std::vector<double>(n),
                        .ub = std::vector<double>(n, kInfiniteBound),
                        .n = n};
  std::vector<double> a(n);
  double sum = 0.0;
  double squares = 0.0;
  for (std::size_t j = 0; j < n; ++j) {
    a[j] = std::pow(10.0, -13.0 + 9.0 * static_cast<double>(j) / (n - 1));
    problem.P.push_back({j, j, 2.0});
    problem.A.push_back({0, j, a[j]});
    sum += a[j];
    squares += a[j] * a[j];
  }
  const auto answer_at = [&](const std::vector<double>& x, double y) {
    ConvexResult result{.x = x, .y = {y}, .z = {}};
    result.z_lb.resize(n);
    result.z_ub.resize(n);
    for (std::size_t j = 0; j < n; ++j) result.z_lb[j] = 2.0 * x[j] + a[j] * y;
    return result;
  };
  std::vector<double> optimum(n);
  for (std::size_t j = 0; j < n; ++j) optimum[j] = 1835.0 * a[j] / squares;
  struct Case {
    ConvexResult answer;
    double at_least;
  };
  const std::vector<Case> cases{{answer_at(optimum, -(1 - 1e-4) * 2.0 * 1835.0 / squares), 1e-4},
                                {answer_at(std::vector<double>(n, 1835.0 / sum), 0.0), 5e-7}};
  for (const auto& [off, at_least] : cases) {
    const RelativeErrors given = relative_errors(off, problem, 1e-8);
    EXPECT_LT(given.primal, 1e-14);
    EXPECT_LT(given.dual, 1e-14);
    EXPECT_GT(given.complementarity, 0.5 * at_least);
    EXPECT_GT(given.gap, 0.5 * at_least);
    // Variable 0 or 99 in other units, the row and the objective times a factor: the same
    // measures to the rounding of the balancing.
    struct Units {
      std::size_t variable;
      double d, row, objective;
    };
    for (const auto& [variable, d, row, objective] : {Units{0, 0x1p-20, 1.0, 1.0},
                                                      {99, 0x1p+20, 1.0, 1.0},
                                                      {0, 1e3, 1.0, 1.0},
                                                      {99, 1e-3, 1.0, 1.0},
                                                      {0, 1.0, 1e-3, 1.0},
                                                      {0, 1.0, 1.0, 0x1p-40},
                                                      {0, 1.0, 1.0, 1e3}}) {
      SCOPED_TRACE(testing::Message() << "variable " << variable << " d " << d << " row " << row
                                      << " objective " << objective);
      ConvexProblem scaled = problem;
      ConvexResult result = off;
      for (Triplet& entry : scaled.P) {
        entry.value *= objective * (entry.row == variable ? d * d : 1.0);
      }
      for (Triplet& entry : scaled.A) entry.value *= row * (entry.col == variable ? d : 1.0);
      scaled.b[0] *= row;
      result.x[variable] /= d;
      result.y[0] *= objective / row;
      for (std::size_t j = 0; j < n; ++j) result.z_lb[j] *= objective * (j == variable ? d : 1.0);
      const RelativeErrors errors = relative_errors(result, scaled, 1e-8);
      EXPECT_NEAR(errors.complementarity, given.complementarity, 1e-3 * given.complementarity);
      EXPECT_NEAR(errors.gap, given.gap, 1e-3 * given.gap);
    }
  }
}

TEST(RelativeErrors, AFloorRaisesNoSizeWhoseTermsAreThere) {
  // The small LP with x₀ ≥ 0.5 besides, and answers each off by 1e-3 of the terms of one row or one
  // bound, or by 1e-3 in the dual row of one variable, about a quarter of its terms' sum: the row
  // x₀ + x₁ = 1 at x₀ = 0.999, the bound at x₀ = 0.4995, and x₁'s dual residual 2 − 1 − z₁ at z₁ =
  // 0.999 (terms 2 + 1 + 0.999), whose own x is 0. In units of the variables far below or far above
  // what x takes (though not so far that x vanishes into tol of them), a floor in those units may
  // not hide the miss.
  ConvexProblem problem = small_lp();
  problem.lb = {0.5, -kInfiniteBound};
  problem.ub = {kInfiniteBound, kInfiniteBound};
  struct Case {
    const char* what;
    ConvexResult answer;
    double RelativeErrors::*measure;
    double error;
  };
  const std::vector<Case> cases{
      {"row", answer({0.999, 0}, {-1}, {0, 1}), &RelativeErrors::primal, 1e-3},
      {"bound", answer({0.4995, 0.5005}, {-1}, {0, 1}), &RelativeErrors::primal, 1e-3},
      {"variable", answer({1, 0}, {-1}, {0, 1 - 1e-3}), &RelativeErrors::dual, 1e-3 / 3.999}};
  for (const double unit : {1e-6, 1.0, 1e6}) {
    const DataUnits units{.unit = {unit, unit}, .objective = unit};
    for (const auto& [what, off, measure, error] : cases) {
      SCOPED_TRACE(testing::Message() << what << " in units " << unit);
      EXPECT_NEAR(relative_errors(off, problem, units, 1e-8).*measure, error, 1e-3 * error);
    }
  }
}

TEST(RelativeErrors, ALargeVariableOfAnotherRowDoesNotLoosenARow) {
  // min x₀ + x₁ subject to x₀ + x₁ = 1, x₂ − x₃ = 0 and x ≥ 0: x₂ = x₃ = 1e6 is as good as any
  // other point of the second row, and does not make the first row's miss of 1e-4 any smaller.
  const ConvexProblem problem{.c = {1.0, 1.0, 0.0, 0.0},
                              .A = {{0, 0, 1.0}, {0, 1, 1.0}, {1, 2, 1.0}, {1, 3, -1.0}},
                              .b = {1.0, 0.0},
                              .lb = std::vector<double>(4),
                              .ub = std::vector<double>(4, kInfiniteBound),
                              .n = 4};
  ConvexResult off{.x = {1.0 + 1e-4, 0.0, 1e6, 1e6}, .y = {-1.0, 0.0}, .z = {}};
  off.z_lb = {0.0, 0.0, 0.0, 0.0};
  off.z_ub = std::vector<double>(4);
  EXPECT_NEAR(relative_errors(off, problem, 1e-8).primal, 1e-4 / (1.0 + 1e-4), 1e-12);
}

TEST(RelativeErrors, ADualRowWhoseLargeTermsCancelIsHeldToTheirRounding) {
  // min −M·x₀ + x₁ subject to x₀ + x₁ ≤ 1 and x₀ − x₁ ≤ 0: x = (½, ½) with z = ((M − 1)/2, (M +
  // 1)/2), so x₁'s row 1 + z₀ − z₁ = 0 holds a cost of 1 between terms of size M/2. One unit in the
  // last place of z₁ misses it by 2⁻¹³, which no answer in double precision can do better than.
  constexpr double M = 0x1p40;
  const ConvexProblem problem{.c = {-M, 1.0},
                              .G = {{0, 0, 1.0}, {0, 1, 1.0}, {1, 0, 1.0}, {1, 1, -1.0}},
                              .h = {1.0, 0.0},
                              .n = 2};
  ConvexResult rounded = answer({0.5, 0.5}, {}, {(M - 1) / 2, (M + 1) / 2});
  rounded.z[1] = std::nextafter(rounded.z[1], 2 * M);
  const RelativeErrors errors = relative_errors(rounded, problem, 1e-8);
  EXPECT_GT(errors.dual, 0.0);
  EXPECT_LT(errors.dual, 1e-15);
  EXPECT_LT(errors.worst(), 1e-8);
}

TEST(RelativeErrors, ARowWithARightHandSideTakesNoFloor) {
  // min x₀ + t subject to x₀ + x₁ = 1, s·x₁ + t ≤ 1 and x, t ≥ 0: the tiny entry s gives x₁ a unit
  // far above anything that x takes. At x = 0 the equality misses by the whole of its terms, 1, in
  // any units of the variables, and the point is not optimal however large they are.
  const ConvexProblem problem{.c = {1.0, 0.0, 1.0},
                              .A = {{0, 0, 1.0}, {0, 1, 1.0}},
                              .b = {1.0},
                              .G = {{0, 1, 1e-30}, {0, 2, 1.0}},
                              .h = {1.0},
                              .lb = std::vector<double>(3),
                              .ub = std::vector<double>(3, kInfiniteBound),
                              .n = 3};
  ConvexResult missed{.x = {0.0, 0.0, 0.0}, .y = {0.0}, .z = {0.0}};
  missed.z_lb = {1.0, 0.0, 1.0};
  missed.z_ub = std::vector<double>(3);
  for (const double unit : {1.0, 1e12, 1e30}) {
    const DataUnits units{.unit = {1.0, unit, 1.0}, .objective = 1.0};
    EXPECT_EQ(relative_errors(missed, problem, units, 1e-8).primal, 1.0);
  }
}

TEST(RelativeErrors, AFarCostWhoseVariableIsZeroAddsNothingToTheGap) {
  // min v·x₀ + x₁ − x₂ subject to x₀ + x₁ + x₂ = 2, x₀ − x₁ ≤ ½ and 0 ≤ x ≤ (1, 1.5, 1), whose
  // optimum is (0, 1, 1) with objective 0. At x = (0, 1.25, 0.75), objective ½, with dual rows
  // that hold exactly, the gap is the same share of its terms whatever v is: v·x₀ is 0.
  for (const double v : {1.0, 1e40, 1e150, 1e300}) {
    const ConvexProblem problem{.c = {v, 1.0, -1.0},
                                .A = {{0, 0, 1.0}, {0, 1, 1.0}, {0, 2, 1.0}},
                                .b = {2.0},
                                .G = {{0, 0, 1.0}, {0, 1, -1.0}},
                                .h = {0.5},
                                .lb = {0.0, 0.0, 0.0},
                                .ub = {1.0, 1.5, 1.0},
                                .n = 3};
    ConvexResult off{.x = {0.0, 1.25, 0.75}, .y = {0.0}, .z = {0.0}};
    off.z_lb = {v, 1.0, 0.0};
    off.z_ub = {0.0, 0.0, 1.0};
    const RelativeErrors errors = relative_errors(off, problem, 1e-8);
    EXPECT_EQ(errors.dual, 0.0);
    EXPECT_DOUBLE_EQ(errors.gap, 0.5);  // |½ − (−1)| against |x₁| + |x₂| + |ub₂·z_ub,₂| = 3
  }
}

TEST(WithinBounds, MovesXOntoItsBoundsAndTakesTheObjectiveThere) {
  // An answer a rounding below its lower bound and above its upper one is returned on them, with
  // its objective and its last record's at that point; an answer that is not optimal is not moved.
  const ConvexProblem problem{
      .c = {1.0, -2.0}, .lb = {0.0, -kInfiniteBound}, .ub = {1.0, 3.0}, .n = 2};
  ConvexResult answer{.x = {-1e-17, 3.0 + 1e-15}, .status = ConvexStatus::Optimal};
  answer.iterates.push_back({.objective = -6.0});
  const ConvexResult clean = clean_answer(problem, answer);
  EXPECT_EQ(clean.x, (std::vector<double>{0.0, 3.0}));
  EXPECT_EQ(clean.obj, -6.0);
  EXPECT_EQ(clean.iterates.back().objective, -6.0);
  answer.status = ConvexStatus::IterationLimit;
  EXPECT_EQ(clean_answer(problem, answer).x, answer.x);
}

TEST(Certificates, HoldByTheirRadiusInAnyUnitsOfTheRowsAndTheVariables) {
  // x₀ + x₁ ≤ 1 and −x₀ − x₁ ≤ −3 have no common point; z = (1, 1 + δ) leaves r = −δ·(1, 1) and
  // β = −2 − 3δ, so it proves that no feasible x has ‖x‖₁ < (2 + 3δ)/δ.
  // Variable j in units d_j, x = D·x', multiplies column j; the radius is in the units that the
  // data set, so it stays put.
  const auto pair = [](double unit, double d0, double d1) {
    return ConvexProblem{.c = {0.0, 0.0},
                         .G = {{0, 0, d0}, {0, 1, d1}, {1, 0, -unit * d0}, {1, 1, -unit * d1}},
                         .h = {1.0, -3.0 * unit},
                         .n = 2};
  };
  for (const auto& [d0, d1] : {std::pair{1.0, 1.0}, {0x1p+40, 0x1p-30}, {1e-3, 1e3}}) {
    for (const double unit : {1.0, 0x1p-120, 0x1p+120}) {
      for (const auto& [delta, holds] : {std::pair{0.0, true}, {1e-4, true}, {1e-2, false}}) {
        SCOPED_TRACE(testing::Message() << "unit " << unit << ", delta " << delta << ", d " << d0);
        const ConvexResult z = answer({0, 0}, {}, {1.0, (1.0 + delta) / unit});
        EXPECT_EQ(certifies(ConvexStatus::PrimalInfeasible, z, pair(unit, d0, d1), 1e-7), holds);
      }
    }
  }
  // x₀ ≤ 1 and x₀ ≥ 1 meet at x₀ = 1; this near-certificate has a radius of 1.
  const ConvexProblem feasible{
      .c = {0.0}, .G = {{0, 0, 1.0}, {1, 0, -1.0}}, .h = {1.0, -1.0}, .n = 1};
  ConvexResult near = answer({0}, {}, {1.0, 1.0 + 1e-12});
  near.z_lb.resize(1);
  near.z_ub.resize(1);
  EXPECT_FALSE(certifies(ConvexStatus::PrimalInfeasible, near, feasible, 1e-7));
}

TEST(Certificates, AnUnboundedDirectionNeedsPxSmallInPsOwnUnits) {
  // min ½·1e-12·x₀² − 1e6·x₀ is bounded, however small P is against c: x = 1 is no direction.
  const ConvexProblem problem{.P = {{0, 0, 1e-12}}, .c = {-1e6}, .n = 1};
  EXPECT_FALSE(certifies(ConvexStatus::DualInfeasible, answer({1}, {}, {}), problem, 1e-7));
  const ConvexProblem linear{.c = {-1e6}, .n = 1};
  EXPECT_TRUE(certifies(ConvexStatus::DualInfeasible, answer({1}, {}, {}), linear, 1e-7));
}

TEST(Certificates, AnUnboundedDirectionHoldsInAnyUnitsOfTheRowsAndTheVariables) {
  // min −x₀ subject to x₀ − x₁ ≤ 0 and −x₁ ≤ 0: x = (1, 1) is a direction of descent.
  for (const auto& [d0, d1] : {std::pair{1.0, 1.0}, {0x1p+40, 0x1p-30}, {1e-3, 1e3}}) {
    for (const double unit : {1.0, 0x1p-120, 0x1p+120}) {
      const ConvexProblem problem{.c = {-d0, 0.0},
                                  .G = {{0, 0, unit * d0}, {0, 1, -unit * d1}, {1, 1, -d1}},
                                  .h = {0.0, 0.0},
                                  .n = 2};
      const auto direction = [&](double x1) { return answer({1 / d0, x1 / d1}, {}, {0, 0}); };
      EXPECT_TRUE(certifies(ConvexStatus::DualInfeasible, direction(1), problem, 1e-7));
      // Along (1, 0.9) the first row grows by a tenth of the step.
      EXPECT_FALSE(certifies(ConvexStatus::DualInfeasible, direction(0.9), problem, 1e-7));
    }
  }
}

TEST(Certificates, AFarCostOnAVariableThatTheRayLeavesAtZeroAddsNothing) {
  // min −x₀ + M·x₁ subject to x₀ − x₁ − x₂ ≤ 1 and x ≥ 0 is unbounded along (1, 0, 1) at any M.
  for (const double M : {1.0, 1e20, 1e300}) {
    const ConvexProblem problem{.c = {-1.0, M, 0.0},
                                .G = {{0, 0, 1.0}, {0, 1, -1.0}, {0, 2, -1.0}},
                                .h = {1.0},
                                .lb = {0.0, 0.0, 0.0},
                                .n = 3};
    const auto ray = [&](double x1) { return answer({1.0, x1, 1.0}, {}, {0.0}); };
    EXPECT_TRUE(certifies(ConvexStatus::DualInfeasible, ray(0.0), problem, 1e-7)) << M;
    // A rounding's crumb below its bound is put at 0, as the ray is reported.
    EXPECT_TRUE(certifies(ConvexStatus::DualInfeasible, ray(-1e-30), problem, 1e-7)) << M;
    // Along (1, 1, 0) the row grows by the step: no certificate, whatever M.
    const ConvexResult along_x1 = answer({1.0, 1.0, 0.0}, {}, {0.0});
    EXPECT_FALSE(certifies(ConvexStatus::DualInfeasible, along_x1, problem, 1e-7)) << M;
  }
  // Along (1, 1e-9, 1) the far cost adds 1e-9·M: a descent at M = 1, none at M = 1e20.
  const auto program = [](double M) {
    return ConvexProblem{.c = {-1.0, M, 0.0},
                         .G = {{0, 0, 1.0}, {0, 1, -1.0}, {0, 2, -1.0}},
                         .h = {1.0},
                         .lb = {0.0, 0.0, 0.0},
                         .n = 3};
  };
  const ConvexResult tilted = answer({1.0, 1e-9, 1.0}, {}, {0.0});
  EXPECT_TRUE(certifies(ConvexStatus::DualInfeasible, tilted, program(1.0), 1e-7));
  EXPECT_FALSE(certifies(ConvexStatus::DualInfeasible, tilted, program(1e20), 1e-7));
}

}  // namespace
}  // namespace tarsel::convex
