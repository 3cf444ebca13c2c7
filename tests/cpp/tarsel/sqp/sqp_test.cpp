/*
 * Feeds hand-made step pairs and trial points to the quasi-Newton matrices and the line-search
 * acceptors and compares the outcome with values worked out on paper.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tarsel/qp/problem.h"
#include "tarsel/sqp/line_search.h"
#include "tarsel/sqp/quasi_newton.h"

namespace tarsel::sqp {
namespace {

using Values = std::vector<double>;

void expect_near(std::span<const double> found, const Values& expected) {
  ASSERT_EQ(found.size(), expected.size());
  for (std::size_t i = 0; i < found.size(); ++i) EXPECT_NEAR(found[i], expected[i], 1e-12);
}

Point point(double theta, double f) { return {{}, f, {}, theta}; }

TEST(DampedBfgs, MeetsTheSecantEquationOrKeepsAFifthOfTheCurvature) {
  DampedBfgs bfgs(2);
  bfgs.update({{0, 0}, {1, 1}});
  // Step times change is -3 against a curvature of 1, so the change is blended with weight 0.2:
  // 0.2·(-3) + 0.8·1 = 0.2.
  bfgs.update({{1, 0}, {-3, 0}});
  expect_near(bfgs.matrix().values(), {0.2, 0, 1});
  bfgs.update({{1, 2}, {3, 1}});
  expect_near(qp::hessian_product(bfgs.matrix(), Values{1, 2}), {3, 1});
}

TEST(LBfgs, ForgetsOldPairsAndScalesByTheNewest) {
  LBfgs lbfgs(3, 2);
  lbfgs.update({{1, 0, 0}, {7, 0, 0}});
  lbfgs.update({{0, 1, 0}, {0, 3, 0}});
  lbfgs.update({{0, 0, 0}, {1, 1, 1}});
  expect_near(lbfgs.matrix().values(), {7, 0, 3, 0, 0, 3});
  // A third usable pair pushes out the one with 7, and the scale becomes 25/5 = 5.
  lbfgs.update({{0, 0, 1}, {0, 0, 5}});
  expect_near(lbfgs.matrix().values(), {5, 0, 3, 0, 0, 5});
}

TEST(FilterAcceptor, RemembersEarlierPoints) {
  FilterAcceptor filter;
  filter.start(point(1, 0), {}, {});
  EXPECT_TRUE(filter.accepts(point(0.5, 9), 1));
  EXPECT_FALSE(filter.accepts(point(1, 0), 1));
  filter.finish();
  filter.start(point(0, 9), {}, {});
  EXPECT_FALSE(filter.accepts(point(0, 10), 1));
  // This improves on the current f of 9 but is worse than the remembered (1, 0) in both measures.
  EXPECT_FALSE(filter.accepts(point(2, 1), 1));
  EXPECT_TRUE(filter.accepts(point(2, -1), 1));
}

TEST(L1MeritAcceptor, WeighsViolationAboveTheMultipliersUpToTheCap) {
  // The weight is |-3| + 0.1 unless capped. The two trial values bracket the required decrease,
  // between 0.5e-4 and 2e-4 of the weight.
  for (const auto& [cap, weight] : {std::pair{1e10, 3.1}, {2.0, 2.0}}) {
    L1MeritAcceptor merit({.l1_penalty_max = cap});
    merit.start(point(1, 0), {}, {.x = {}, .y = {-3}});
    EXPECT_TRUE(merit.accepts(point(0, weight * (1 - 2e-4)), 1));
    EXPECT_FALSE(merit.accepts(point(0, weight * (1 - 0.5e-4)), 1));
  }
}

}  // namespace
}  // namespace tarsel::sqp
