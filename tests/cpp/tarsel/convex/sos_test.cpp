/*
 * Checks minimization by sums of squares one step at a time: the monomial basis, the conic
 * problem, the rank of a matrix and the points recovered from moments. No conic solver runs, as
 * the expected data are written by hand and the moments are computed from known points.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tarsel/convex/sos/extraction.h"
#include "tarsel/convex/sos/relaxation.h"

namespace tarsel::convex {
namespace {

using testing::DoubleNear;
using testing::ElementsAre;
using testing::Pointwise;
using Values = std::vector<double>;

TEST(Monomials, ComeInLexicographicOrder) {
  EXPECT_EQ(monomials_up_to_degree(2, 2),
            (std::vector<Monomial>{{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {2, 0}}));
  EXPECT_EQ(monomials_up_to_degree(0, 5), std::vector<Monomial>{{}});
  const std::vector<Monomial> many = monomials_up_to_degree(4, 3);
  EXPECT_EQ(many.size(), 35);
  EXPECT_EQ(monomial_count(4, 3), 35);
  EXPECT_TRUE(std::ranges::is_sorted(many));
}

TEST(SosRelaxation, MatchesCoefficientsOfANormalizedQuadratic) {
  // The two x² terms merge into x² − 2x, and dividing by the largest magnitude, 2, leaves 0.5x² −
  // x, hence b = (0, −1, 0.5).
  const NormalizedSosProblem problem =
      normalize_sos_problem({.objective = {{{{2}, 0.25}, {{1}, -2.0}, {{2}, 0.75}}}, .n_vars = 1});
  EXPECT_EQ(problem.objective_scale, 2.0);
  const ConvexProblem conic = sos_build_relaxation(problem, 0).problem;
  EXPECT_EQ(conic.A,
            (std::vector<Triplet>{{0, 1, 1.0}, {0, 0, 1.0}, {1, 2, std::sqrt(2.0)}, {2, 3, 1.0}}));
  EXPECT_THAT(conic.b, ElementsAre(0.0, -1.0, 0.5));
  EXPECT_THAT(conic.c, ElementsAre(-1.0, 0.0, 0.0, 0.0));
  // The shift lands on the rows of 1 and x², the squares of the basis monomials, and not on that
  // of x.
  EXPECT_THAT(sos_build_relaxation(problem, 1, 0.125).problem.b, ElementsAre(0.125, -1.0, 0.625));
}

TEST(SosExtraction, CutsTheRankAtTheWidestGap) {
  // A drop by a factor of 200 cuts, one of 50 does not. The first case cuts between 1e-3 and 1e-7,
  // although 1e-7 to 1e-12 is the larger ratio.
  const std::vector<std::pair<Values, std::size_t>> cases = {
      {{1, 0.5, 1e-3, 1e-7, 1e-12}, 3}, {{1, 0.005}, 1}, {{1, 0.02}, 2},
      {{1, 0.02, 4e-4, -1}, 3},         {{1e-13}, 0},    {{}, 0}};
  for (const auto& [eigenvalues, rank] : cases) {
    RowMatrix matrix(eigenvalues.size(), eigenvalues.size());
    for (std::size_t k = 0; k < eigenvalues.size(); ++k) matrix(k, k) = eigenvalues[k];
    EXPECT_EQ(numerical_rank(matrix), rank);
  }
}

TEST(SosExtraction, RecoversTheAtomsOfAMeasureIfTheyAreMinimizers) {
  const Values first = {1.0, -2.0};
  const Values second = {-0.5, 1.5};
  // The objective is left empty, so its value is 0 at both atoms and a bound of 0 is attained.
  NormalizedSosProblem problem = normalize_sos_problem({.n_vars = 2});
  const SosRelaxation relaxation = sos_build_relaxation(problem, 2);
  Values moments(relaxation.problem.m_eq());
  for (const auto& [monomial, row] : relaxation.row_of_monomial) {
    const Polynomial power{{{monomial, 1.0}}};
    moments[row] = 0.3 * power.evaluate(first).value + 0.7 * power.evaluate(second).value;
  }

  const SosExtraction found = sos_extract(problem, relaxation, moments, 0.0);
  EXPECT_TRUE(found.is_exact);
  EXPECT_THAT(found.minimizers, ElementsAre(Pointwise(DoubleNear(1e-10), first),
                                            Pointwise(DoubleNear(1e-10), second)));

  EXPECT_FALSE(sos_extract(problem, relaxation, moments, -1.0).is_exact);
  // x₀ is 1 at one atom and −0.5 at the other, so the constraint cannot hold strictly at both.
  problem.inequalities.push_back({{{{1, 0}, 1.0}}});
  EXPECT_FALSE(sos_extract(problem, relaxation, moments, 0.0).is_exact);
}

}  // namespace
}  // namespace tarsel::convex
