/*
 * Checks the removal of inequality rows that cannot bind, and the way answers travel between the
 * reduced and the given problem. `IdleRows` proves from the bounds and the other rows that a row
 * is out of reach, drops it and renumbers the rest. `far_rows` merely marks rows whose h is far
 * beyond their terms, so an answer found without them has to pass `answers_with_rows` before it
 * counts. Several cases sit right on the edge between keeping and dropping.
 */
#include "tarsel/convex/idle_rows.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "base/extrema.h"

namespace tarsel::convex {
namespace {

using base::kInfinity;

/// x₀ + x₁ ≤ 1 and one more row g·x ≤ h over 0 ≤ x ≤ ub.
ConvexProblem beside_a_budget(std::vector<Triplet> row, double h, std::vector<double> lb,
                              std::vector<double> ub) {
  ConvexProblem problem{.c = {-1.0, -2.0},
                        .G = {{0, 0, 1.0}, {0, 1, 1.0}},
                        .h = {1.0, h},
                        .lb = std::move(lb),
                        .ub = std::move(ub),
                        .n = 2};
  // The row index passed in is ignored: the entries always go to row 1, below the budget, so
  // callers can write row 0.
  for (Triplet& entry : row) problem.G.push_back({1, entry.col, entry.value});
  return problem;
}

TEST(IdleRows, LeavesOutTheRowsThatNoPointTheOthersAllowReaches) {
  struct Case {
    std::string name;
    ConvexProblem problem;
    bool idle;
  };
  const std::vector<double> open{kInfinity, kInfinity};
  const std::vector<double> low{-10.0, -10.0};
  const std::vector<double> high{10.0, 10.0};
  const std::vector<double> free{-kInfinity, -kInfinity};
  const std::vector<double> zero{0.0, 0.0};
  const std::vector<Triplet> second{{0, 1, 1.0}};
  const std::vector<Triplet> both{{0, 0, 3.0}, {0, 1, -2.0}};
  // Over the box, 3·x0 - 2·x1 is at most 30 + 20 = 50, so h = 51 is out of reach while 50 is
  // touched and the row stays. With x ≥ 0 the budget gives x1 ≤ 1. With free variables x0 can fall
  // without limit and x1 rise with it, so even 1e20 can be reached. The NaN row would be idle with
  // an ordinary entry of unit size, but nothing can be proved about it as it stands.
  const std::vector<Case> cases{
      {"h = +inf, free variables", beside_a_budget(both, kInfinity, free, open), true},
      {"beyond the box", beside_a_budget(both, 51.0, low, high), true},
      {"the box just meets it", beside_a_budget(both, 50.0, low, high), false},
      {"within the box", beside_a_budget(both, 49.0, low, high), false},
      {"x1 <= 1e20 where the budget holds x1 <= 1", beside_a_budget(second, 1e20, zero, open),
       true},
      {"x1 <= 1e300 likewise", beside_a_budget(second, 1e300, zero, open), true},
      {"x1 <= 1 where the budget holds x1 <= 1", beside_a_budget(second, 1.0, zero, open), false},
      {"x1 <= 1e20 with free variables", beside_a_budget(second, 1e20, free, open), false},
      {"a NaN entry", beside_a_budget({{0, 1, base::kNaN}}, 1e20, low, high), false},
  };
  for (const auto& [name, problem, idle] : cases) {
    SCOPED_TRACE(name);
    const IdleRows rows(problem);
    EXPECT_FALSE(rows.is_idle(0));
    EXPECT_EQ(rows.is_idle(1), idle);
    EXPECT_EQ(rows.any(), idle);
    EXPECT_EQ(rows.problem().m_ineq(), idle ? 1u : 2u);
  }
}

TEST(IdleRows, KeepsTheRowsThatHoldTheProgram) {
  // x₀ ≤ far twice, the only limits of min −x₀ over x₀ ≥ 0: each shows the other out of reach but
  // by nothing, and both stay; x₀ ≤ 3·far is out of reach of either.
  for (const double far : {1e20, 1e300 / 4.0}) {
    // Dropping both equal rows because each implies the other would leave min -x0 unbounded. Row 2
    // can go, since x0 ≤ far already keeps it 2·far away from its limit.
    const ConvexProblem problem{.c = {-1.0},
                                .G = {{0, 0, 1.0}, {1, 0, 1.0}, {2, 0, 1.0}},
                                .h = {far, far, 3.0 * far},
                                .lb = {0.0},
                                .n = 1};
    const IdleRows rows(problem);
    EXPECT_FALSE(rows.is_idle(0) || rows.is_idle(1));
    EXPECT_TRUE(rows.is_idle(2));
  }
}

TEST(IdleRows, LooksOnlyAtTheOrthantAndMapsTheMultipliersBack) {
  // An orthant of two rows, the first of which binds nothing, then a second-order cone whose
  // head's h is +∞ too.
  const ConvexProblem problem{.c = {1.0, 1.0},
                              .G = {{0, 0, 1.0}, {1, 1, 1.0}, {2, 0, -1.0}, {3, 1, -1.0}},
                              .h = {kInfinity, 1.0, kInfinity, 0.0},
                              .n = 2};
  const std::array cones{ConeSpec::nonneg(2), ConeSpec::soc(2)};
  const IdleRows rows(problem, cones);
  ASSERT_TRUE(rows.any());
  // The infinite h in the cone's head survives: a row of a second-order block cannot be taken out
  // without changing the cone. The orthant shrinks from two rows to one, and G's rows 1, 2 and 3
  // become 0, 1 and 2.
  EXPECT_THAT(rows.problem().h, testing::ElementsAre(1.0, kInfinity, 0.0));
  EXPECT_THAT(rows.cones(), testing::ElementsAre(ConeSpec::nonneg(1), ConeSpec::soc(2)));
  EXPECT_EQ(rows.problem().G, (std::vector<Triplet>{{0, 1, 1.0}, {1, 0, -1.0}, {2, 1, -1.0}}));

  ConvexResult result = zero_failure_result(rows.problem());
  result.z = {5.0, 6.0, 7.0};
  // A row that cannot bind has multiplier 0, so a 0 goes in at its old place and the others shift
  // back.
  EXPECT_THAT(rows.expand_result(result).z, testing::ElementsAre(0.0, 5.0, 6.0, 7.0));
  // This start has five entries for four rows. Only the idle row's entry is removed, and the
  // surplus 9.0 is passed on, so the length stays one too many for the reduced problem as well.
  const ConvexWarmStart warm = rows.restrict_warm_start({.z = {1.0, 2.0, 3.0, 4.0, 9.0}});
  EXPECT_THAT(warm.z, testing::ElementsAre(2.0, 3.0, 4.0, 9.0));

  // `infinite` goes by h alone. No cones are passed, so row 2 counts as an ordinary row here and
  // is idle too.
  const IdleRows infinite = IdleRows::infinite(problem);
  EXPECT_TRUE(infinite.is_idle(0) && infinite.is_idle(2));
  EXPECT_FALSE(infinite.is_idle(1) || infinite.is_idle(3));
}

TEST(FarRows, AreTriedWithoutOnlyWhereTheAnswerMeetsThem) {
  // x₀ + x₁ ≤ 1 and x₀ − x₁ ≤ 1e20, whose h lies far beyond its terms at unit size, unless the
  // variables' units are 2^60.
  const ConvexProblem problem{.c = {-1.0, 0.0},
                              .G = {{0, 0, 1.0}, {0, 1, 1.0}, {1, 0, 1.0}, {1, 1, -1.0}},
                              .h = {1.0, 1e20},
                              .n = 2};
  EXPECT_THAT(far_rows(problem, {}), testing::ElementsAre(false, true));
  // In units of 2^60, about 1.15e18, the terms of row 1 are within a factor of 100 of its h =
  // 1e20, so it no longer counts as far.
  EXPECT_THAT(far_rows(problem, std::vector<int>{60, 60}), testing::ElementsAre(false, false));
  const std::array nonneg_then_soc{ConeSpec::nonneg(1), ConeSpec::soc(1)};
  // Row 1 now belongs to a second-order cone, and such a row is not marked whatever its h.
  EXPECT_THAT(far_rows(problem, {}, nonneg_then_soc), testing::ElementsAre(false, false));

  const std::vector<bool> far{false, true};
  struct Case {
    std::string name;
    ConvexStatus status;
    std::vector<double> x;
    bool answers;
  };
  // A point must satisfy the far row: 1 - 0 ≤ 1e20 holds, 2e20 does not. A direction must not
  // increase it: (1, 1) gives 0, (1, -1) gives 2. The direction (1, 1) does increase the budget
  // row and still passes, so the rows not marked in `far` are not looked at. Infeasibility without
  // the far rows remains with them, as more rows cannot add points. A breakdown or the iteration
  // limit settles nothing.
  for (const auto& [name, status, x, answers] : std::vector<Case>{
           {"an optimum that meets it", ConvexStatus::Optimal, {1.0, 0.0}, true},
           {"one that misses it", ConvexStatus::Optimal, {2e20, 0.0}, false},
           {"an inaccurate one that meets it", ConvexStatus::OptimalInaccurate, {1.0, 0.0}, true},
           {"a direction along it", ConvexStatus::DualInfeasible, {1.0, 1.0}, true},
           {"a direction across it", ConvexStatus::DualInfeasible, {1.0, -1.0}, false},
           {"a certificate of infeasibility", ConvexStatus::PrimalInfeasible, {0.0, 0.0}, true},
           {"a breakdown", ConvexStatus::NumericalFailure, {0.0, 0.0}, false},
           {"the iteration limit", ConvexStatus::IterationLimit, {0.0, 0.0}, false},
       }) {
    SCOPED_TRACE(name);
    ConvexResult result = zero_failure_result(problem);
    result.status = status;
    result.x = x;
    EXPECT_EQ(answers_with_rows(problem, far, result), answers);
  }
}

}  // namespace
}  // namespace tarsel::convex
