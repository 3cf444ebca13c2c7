#include "tarsel/convex/row_scaling.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace tarsel::convex {
namespace {

using Values = std::vector<double>;

std::vector<Triplet> row_of(const Values& values) {
  std::vector<Triplet> row;
  for (std::size_t col = 0; col < values.size(); ++col) row.push_back({0, col, values[col]});
  return row;
}

TEST(RowNorm, NeitherOverflowsNorUnderflows) {
  struct Case {
    Values entries;
    double norm;
  };
  for (const auto& [entries, norm] : std::array<Case, 6>{{{{3.0, 4.0}, 5.0},
                                                          {{3e200, -4e200}, 5e200},
                                                          {{3e-200, 4e-200}, 5e-200},
                                                          {{1e300, 1e300}, std::sqrt(2.0) * 1e300},
                                                          {{0.0, 0.0}, 0.0},
                                                          {{}, 0.0}}}) {
    SCOPED_TRACE(testing::PrintToString(entries));
    EXPECT_DOUBLE_EQ(row_norm(row_of(entries)), norm);
    const double factor = unit_row_factors(row_of(entries), 1)[0];
    EXPECT_EQ(std::ilogb(factor), norm > 0.0 ? -std::ilogb(norm) : 0);
  }
}

/// Rows of A and G, the last two a second-order block, each far from or near unit norm.
ConvexProblem mixed_rows() {
  return {.c = {3.0, 1.0},
          .A = {{0, 0, 3e100}, {0, 1, 4e100}, {1, 0, 1.0}, {1, 1, 1.0}},
          .b = {7e100, 2.0},
          .G = {{0, 0, 1e-30}, {1, 1, 2.0}, {2, 0, 1e40}, {3, 1, 1.0}},
          .h = {1e-30, 3.0, 1e40, 0.0},
          .n = 2};
}

/// The k with 2ᵏ ≤ ‖row‖₂ < 2ᵏ⁺¹ for each row.
std::vector<int> norm_exponents(std::span<const Triplet> M, std::size_t rows) {
  std::vector<int> exponents;
  for (const auto& row : triplets_by_row(M, rows)) exponents.push_back(std::ilogb(row_norm(row)));
  return exponents;
}

TEST(RowScaling, BringsRowsToUnitNormAndKeepsTheMultipliersTerms) {
  const ConvexProblem problem = mixed_rows();
  const std::array cones{ConeSpec::nonneg(2), ConeSpec::soc(2)};
  struct Case {
    bool qp;
    std::vector<int> inequalities;  ///< In cones the last two, a block, take one factor.
    double objective_factor;        ///< 0.5 brings c's largest entry, 3, into [1, 2).
  };
  const int exponent_of_1e40 = std::ilogb(1e40);
  for (const auto& [qp, inequalities, objective_factor] : std::array<Case, 2>{{
           {true, {0, 0, 0, 0}, 0.5},
           {false, {0, 0, 0, -exponent_of_1e40}, 1.0},
       }}) {
    SCOPED_TRACE(qp);
    const RowScaling scaling = qp ? RowScaling(problem) : RowScaling(problem, cones);
    const ConvexProblem& scaled = scaling.problem();
    EXPECT_EQ(norm_exponents(scaled.A, 2), (std::vector{0, 0}));
    EXPECT_EQ(norm_exponents(scaled.G, 4), inequalities);
    EXPECT_THAT(scaled.c, testing::ElementsAre(3.0 * objective_factor, objective_factor));

    // The multipliers' terms Aᵀy + Gᵀz and bᵀy + hᵀz are those of the scaled rows, in the units
    // of the given objective.
    ConvexResult result{.x = {0.0, 0.0}, .y = {0.5, -1.5}, .z = {2.0, 0.25, 3.0, 1.0}};
    Values scaled_terms(2);
    transposed_triplet_matvec(scaled.A, result.y, scaled_terms);
    transposed_triplet_matvec(scaled.G, result.z, scaled_terms);
    scale(1.0 / objective_factor, scaled_terms);
    const double scaled_value =
        (dot(scaled.b, result.y) + dot(scaled.h, result.z)) / objective_factor;
    result = scaling.unscale_result(std::move(result));
    Values terms(2);
    transposed_triplet_matvec(problem.A, result.y, terms);
    transposed_triplet_matvec(problem.G, result.z, terms);
    EXPECT_THAT(terms, testing::Pointwise(testing::DoubleEq(), scaled_terms));
    EXPECT_DOUBLE_EQ(dot(problem.b, result.y) + dot(problem.h, result.z), scaled_value);
  }
}

TEST(RowScaling, LeavesAProblemInUnitSizesAsItIs) {
  ConvexProblem problem = mixed_rows();
  problem.A[0].value = 0.75;
  problem.A[1].value = 1.0;
  problem.G[0].value = 1.5;
  problem.G[1].value = 1.0;
  problem.G[2].value = -1.0;
  problem.c = {1.0, -1.5};
  const RowScaling scaling(problem);
  EXPECT_EQ(&scaling.problem(), &problem);
}

/// x₀ + x₁ = 2 and x₀ ≤ 1 among rows without entries: 0 = b₁ and 0 ≤ h₀, h₂.
ConvexProblem with_empty_rows(double b1, double h0, double h2) {
  return {.c = {1.0, 1.0},
          .A = {{0, 0, 1.0}, {0, 1, 1.0}, {1, 1, 0.0}},
          .b = {2.0, b1},
          .G = {{1, 0, 1.0}},
          .h = {h0, 1.0, h2},
          .n = 2};
}

TEST(RowScaling, LeavesOutTheRowsWithoutEntriesThatHold) {
  const ConvexProblem problem = with_empty_rows(0.0, 1e200, 0.0);
  const RowScaling scaling(problem);
  EXPECT_FALSE(scaling.verdict());
  const ConvexProblem& kept = scaling.problem();
  EXPECT_THAT(kept.b, testing::ElementsAre(2.0));
  EXPECT_THAT(kept.h, testing::ElementsAre(1.0));
  EXPECT_THAT(kept.G, testing::ElementsAre(Triplet{0, 0, 1.0}));

  // Multipliers of the kept rows go there and back; those of the others come back as 0.
  const ConvexWarmStart warm = scaling.scale_warm_start({.y = {0.5, 9.0}, .z = {9.0, 2.0, 9.0}});
  EXPECT_THAT(warm.y, testing::ElementsAre(0.5));
  EXPECT_THAT(warm.z, testing::ElementsAre(2.0));
  const ConvexResult result = scaling.unscale_result({.y = warm.y, .z = warm.z});
  EXPECT_THAT(result.y, testing::ElementsAre(0.5, 0.0));
  EXPECT_THAT(result.z, testing::ElementsAre(0.0, 2.0, 0.0));
}

TEST(RowScaling, ARowWithoutEntriesThatFailsIsItsOwnCertificate) {
  struct Case {
    double b1, h0, h2;
  };
  for (const auto& [b1, h0, h2] :
       std::array<Case, 3>{{{1e-300, 1.0, 0.0}, {0.0, -1e-300, 0.0}, {-3.0, 1.0, -1.0}}}) {
    const ConvexProblem problem = with_empty_rows(b1, h0, h2);
    const std::optional<ConvexResult> verdict = RowScaling(problem).verdict();
    ASSERT_TRUE(verdict);
    EXPECT_EQ(verdict->status, ConvexStatus::PrimalInfeasible);
    Values terms(2);
    transposed_triplet_matvec(problem.A, verdict->y, terms);
    transposed_triplet_matvec(problem.G, verdict->z, terms);
    EXPECT_THAT(terms, testing::Each(0.0));
    EXPECT_THAT(verdict->z, testing::Each(testing::Ge(0.0)));
    EXPECT_LT(dot(problem.b, verdict->y) + dot(problem.h, verdict->z), 0.0);
  }
}

}  // namespace
}  // namespace tarsel::convex
