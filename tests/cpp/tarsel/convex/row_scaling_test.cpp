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
  return {.c = {1.0, 1.0},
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

TEST(RowScaling, BringsRowsToTheirSizesAndKeepsTheMultipliersTerms) {
  const ConvexProblem problem = mixed_rows();
  const std::array cones{ConeSpec::nonneg(2), ConeSpec::soc(2)};
  struct Case {
    RowScaling::Sizes sizes;
    std::vector<int> equalities;
    std::vector<int> inequalities;  ///< The last two, a second-order block, take one factor.
  };
  const int exponent_of_1e40 = std::ilogb(1e40);
  for (const auto& [sizes, equalities, inequalities] : std::array<Case, 2>{{
           {RowScaling::Sizes::Moderate, {40, 0}, {-10, 1, 40, 40 - exponent_of_1e40}},
           {RowScaling::Sizes::Unit, {0, 0}, {0, 0, 0, -exponent_of_1e40}},
       }}) {
    SCOPED_TRACE(static_cast<int>(sizes));
    const RowScaling scaling(problem, cones, sizes);
    const ConvexProblem& scaled = scaling.problem();
    EXPECT_EQ(norm_exponents(scaled.A, 2), equalities);
    EXPECT_EQ(norm_exponents(scaled.G, 4), inequalities);

    // The multipliers' terms Aᵀy + Gᵀz and bᵀy + hᵀz are those of the scaled rows.
    ConvexResult result{.x = {0.0, 0.0}, .y = {0.5, -1.5}, .z = {2.0, 0.25, 3.0, 1.0}};
    Values scaled_terms(2);
    transposed_triplet_matvec(scaled.A, result.y, scaled_terms);
    transposed_triplet_matvec(scaled.G, result.z, scaled_terms);
    const double scaled_value = dot(scaled.b, result.y) + dot(scaled.h, result.z);
    result = scaling.unscale_result(std::move(result));
    Values terms(2);
    transposed_triplet_matvec(problem.A, result.y, terms);
    transposed_triplet_matvec(problem.G, result.z, terms);
    EXPECT_THAT(terms, testing::Pointwise(testing::DoubleEq(), scaled_terms));
    EXPECT_DOUBLE_EQ(dot(problem.b, result.y) + dot(problem.h, result.z), scaled_value);
  }
}

TEST(RowScaling, LeavesAProblemOfModerateRowsAsItIs) {
  ConvexProblem problem = mixed_rows();
  problem.A[0].value = problem.A[1].value = 1e11;
  problem.G[0].value = 1e-3;
  problem.G[2].value = 1e12;
  const RowScaling scaling(problem);
  EXPECT_EQ(&scaling.problem(), &problem);
}

}  // namespace
}  // namespace tarsel::convex
