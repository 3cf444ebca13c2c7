#include "tarsel/convex/row_scaling.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <tuple>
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
  };
  const int exponent_of_1e40 = std::ilogb(1e40);
  for (const auto& [qp, inequalities] : std::array<Case, 2>{{
           {true, {0, 0, 0, 0}},
           {false, {0, 0, 0, -exponent_of_1e40}},
       }}) {
    SCOPED_TRACE(qp);
    const RowScaling scaling = qp ? RowScaling(problem) : RowScaling(problem, cones);
    const ConvexProblem& scaled = scaling.problem();
    EXPECT_EQ(norm_exponents(scaled.A, 2), (std::vector{0, 0}));
    EXPECT_EQ(norm_exponents(scaled.G, 4), inequalities);
    // A QP's objective comes to a largest entry in [1, 2); with cones it stays as it is.
    if (qp) {
      EXPECT_EQ(std::ilogb(std::max(std::abs(scaled.c[0]), std::abs(scaled.c[1]))), 0);
    } else {
      EXPECT_EQ(scaled.c, problem.c);
    }
    // c'_j = σ·d_j·c_j for the objective's factor σ and the unit d_j of x_j.
    const Values units = scaling.unscale_result({.x = {1.0, 1.0}}).x;
    const Values column_factors{scaled.c[0] / problem.c[0], scaled.c[1] / problem.c[1]};
    const double objective_factor = column_factors[0] / units[0];

    // The multipliers' terms Aᵀy + Gᵀz and bᵀy + hᵀz are those of the scaled rows, in the units
    // of the given objective and variables.
    ConvexResult result{.x = {0.0, 0.0}, .y = {0.5, -1.5}, .z = {2.0, 0.25, 3.0, 1.0}};
    Values scaled_terms(2);
    transposed_triplet_matvec(scaled.A, result.y, scaled_terms);
    transposed_triplet_matvec(scaled.G, result.z, scaled_terms);
    for (std::size_t j = 0; j < 2; ++j) scaled_terms[j] /= column_factors[j];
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
  problem.b = {1.5, 1.0};
  problem.h = {1.0, 1.5, 1.0, 0.0};
  const RowScaling scaling(problem);
  EXPECT_EQ(&scaling.problem(), &problem);
}

/// x₀ + x₁ = 1 and x₀ ≤ 1 among rows without entries: 0 = b₁ and 0 ≤ h₀, h₂.
ConvexProblem with_empty_rows(double b1, double h0, double h2) {
  return {.c = {1.0, 1.0},
          .A = {{0, 0, 1.0}, {0, 1, 1.0}, {1, 1, 0.0}},
          .b = {1.0, b1},
          .G = {{1, 0, 1.0}},
          .h = {h0, 1.0, h2},
          .n = 2};
}

TEST(RowScaling, LeavesOutTheRowsWithoutEntriesThatHold) {
  const ConvexProblem problem = with_empty_rows(0.0, 1e200, 0.0);
  const RowScaling scaling(problem);
  EXPECT_FALSE(scaling.verdict());
  const ConvexProblem& kept = scaling.problem();
  EXPECT_THAT(kept.b, testing::ElementsAre(1.0));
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

/// A QP of `n` variables with rows of A and G, bounds, and variables whose units spread over 2^±12.
ConvexProblem spread_qp(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> normal;
  std::uniform_int_distribution<int> exponent(-12, 12);
  std::vector<double> unit(n);
  for (double& u : unit) u = std::ldexp(1.0 + 0.3 * std::abs(normal(random)), exponent(random));
  ConvexProblem problem{.n = n};
  for (std::size_t j = 0; j < n; ++j) {
    problem.P.push_back({j, j, (1.0 + std::abs(normal(random))) * unit[j] * unit[j]});
    if (j > 0) problem.P.push_back({j, j - 1, 0.3 * normal(random) * unit[j] * unit[j - 1]});
    problem.c.push_back(normal(random) * unit[j]);
    problem.lb.push_back(j % 3 == 0 ? -base::kInfinity
                                    : -(1.0 + std::abs(normal(random))) / unit[j]);
    problem.ub.push_back(j % 2 == 0 ? 1e20 : (0.5 + std::abs(normal(random))) / unit[j]);
  }
  for (std::size_t i = 0; i < n / 2; ++i) {
    for (std::size_t j = i; j < n; j += 3) problem.A.push_back({i, j, normal(random) * unit[j]});
    problem.b.push_back(normal(random));
  }
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = (i * 7) % n; j < n; j += 4)
      problem.G.push_back({i, j, normal(random) * unit[j]});
    problem.h.push_back(1.0 + std::abs(normal(random)));
  }
  return problem;
}

/// The problem with x_j = 2^variables_j·x'_j, each row times 2^rows_i and the objective times
/// 2^objective.
ConvexProblem in_units(const ConvexProblem& given, const std::vector<int>& variables,
                       const std::vector<int>& equalities, const std::vector<int>& inequalities,
                       int objective) {
  ConvexProblem problem = given;
  const auto unit = [&](std::size_t j) { return std::ldexp(1.0, variables[j]); };
  for (Triplet& entry : problem.P) {
    entry.value = std::ldexp(entry.value * unit(entry.row) * unit(entry.col), objective);
  }
  for (std::size_t j = 0; j < problem.n; ++j) {
    problem.c[j] = std::ldexp(problem.c[j] * unit(j), objective);
    problem.lb[j] /= unit(j);
    problem.ub[j] = given.has_upper(j) ? problem.ub[j] / unit(j) : base::kInfinity;
  }
  for (Triplet& entry : problem.A)
    entry.value = std::ldexp(entry.value * unit(entry.col), equalities[entry.row]);
  for (Triplet& entry : problem.G)
    entry.value = std::ldexp(entry.value * unit(entry.col), inequalities[entry.row]);
  for (std::size_t i = 0; i < problem.m_eq(); ++i)
    problem.b[i] = std::ldexp(problem.b[i], equalities[i]);
  for (std::size_t i = 0; i < problem.m_ineq(); ++i)
    problem.h[i] = std::ldexp(problem.h[i], inequalities[i]);
  return problem;
}

std::vector<int> random_exponents(std::size_t count, int most, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> exponent(-most, most);
  std::vector<int> exponents(count);
  for (int& e : exponents) e = exponent(random);
  return exponents;
}

/// The units d_j of the copy's variables, x_j = d_j·x'_j.
Values copy_units(const RowScaling& scaling, std::size_t n) {
  return scaling.unscale_result({.x = Values(n, 1.0)}).x;
}

TEST(RowScaling, PowersOfTwoOnRowsAndObjectiveChangeNoBitOfTheBalancedCopy) {
  const ConvexProblem given = spread_qp(24, 3);
  const RowScaling reference(given);
  ASSERT_NE(&reference.problem(), &given);
  EXPECT_THAT(copy_units(reference, given.n), testing::Contains(testing::Ne(1.0)));
  const std::vector<int> same(given.n, 0);
  for (const int most : {30, 130}) {
    for (const int objective : {-27, 0, 27}) {
      SCOPED_TRACE(testing::Message() << most << ' ' << objective);
      const ConvexProblem problem = in_units(given, same, random_exponents(given.m_eq(), most, 1),
                                             random_exponents(given.m_ineq(), most, 2), objective);
      const RowScaling scaling(problem);
      const ConvexProblem& copy = scaling.problem();
      EXPECT_EQ(copy.P, reference.problem().P);
      EXPECT_EQ(copy.A, reference.problem().A);
      EXPECT_EQ(copy.G, reference.problem().G);
      EXPECT_EQ(copy.c, reference.problem().c);
      EXPECT_EQ(copy.b, reference.problem().b);
      EXPECT_EQ(copy.h, reference.problem().h);
      EXPECT_EQ(copy.lb, reference.problem().lb);
      EXPECT_EQ(copy.ub, reference.problem().ub);
    }
  }
}

TEST(RowScaling, GivesAVariableInOtherUnitsNearlyTheUnitsItHasAsGiven) {
  const ConvexProblem given = spread_qp(24, 5);
  const Values as_given = copy_units(RowScaling(given), given.n);
  for (const int most : {1, 20}) {
    SCOPED_TRACE(most);
    const std::vector<int> variables = random_exponents(given.n, most, 4);
    const ConvexProblem problem = in_units(given, variables, std::vector<int>(given.m_eq(), 0),
                                           std::vector<int>(given.m_ineq(), 0), 0);
    const Values units = copy_units(RowScaling(problem), given.n);
    for (std::size_t j = 0; j < given.n; ++j) {
      // x_j = 2^k·x'_j, so the copy's unit of x_j as given is 2^k·d_j.
      EXPECT_LE(std::abs(std::ilogb(std::ldexp(units[j], variables[j]) / as_given[j])), 1) << j;
    }
  }
}

/// min ½‖x‖² subject to Σ_j a_j·x_j = b, every a_j in [ε, 2ε), is solved by x = b·a/‖a‖², whose
/// entries are b/(k·ε) up to a factor of 4 for k entries: the row meets b with the sum of its k
/// terms, and the copy's units must leave x within a few times √k of 1 whatever k, ε and b are;
/// balanced against a single entry, x would lie near 1/k.
TEST(RowScaling, BalancesALongEqualityRowSoThatItsSolutionIsOfUnitSize) {
  for (const auto& [k, epsilon, b] : std::array<std::tuple<std::size_t, double, double>, 4>{
           {{1, 1.0, 1.0}, {256, 0x1p-20, 1000.0}, {4096, 1e-5, 1e3}, {4096, 1e3, 1e-3}}}) {
    SCOPED_TRACE(testing::Message() << k << ' ' << epsilon << ' ' << b);
    ConvexProblem problem{.c = Values(k, 0.0), .b = {b}, .n = k};
    std::mt19937 random(3);
    std::uniform_real_distribution<double> spread(1.0, 2.0);
    for (std::size_t j = 0; j < k; ++j) {
      problem.P.push_back({j, j, 1.0});
      problem.A.push_back({0, j, epsilon * spread(random)});
    }
    double squares = 0.0;
    for (const Triplet& entry : problem.A) squares += entry.value * entry.value;
    const Values units = copy_units(RowScaling(problem), k);
    for (std::size_t j = 0; j < k; ++j) {
      const double x = b * problem.A[j].value / squares;
      EXPECT_LE(std::abs(std::log2(x / units[j])), 0.5 * std::log2(static_cast<double>(k)) + 1.5)
          << j;
    }
  }
}

TEST(RowScaling, TakesEveryPartOfAnAnswerThereAndBackExactly) {
  const ConvexProblem problem = spread_qp(12, 7);
  const RowScaling scaling(problem);
  const ConvexProblem& copy = scaling.problem();
  std::mt19937 random(11);
  std::normal_distribution<double> normal;
  const auto draw = [&](std::size_t size) {
    Values v(size);
    for (double& entry : v) entry = normal(random);
    return v;
  };
  const std::size_t n = problem.n;
  const ConvexResult answer{.x = draw(n),
                            .y = draw(problem.m_eq()),
                            .z = draw(problem.m_ineq()),
                            .z_lb = draw(n),
                            .z_ub = draw(n)};
  const ConvexResult caller = scaling.unscale_result(answer);

  // The dual residual Px + c + Aᵀy + Gᵀz − z_lb + z_ub of the copy is σ·d_j times the caller's.
  const auto dual_residual = [n](const ConvexProblem& p, const ConvexResult& r) {
    Values g = p.c;
    sym_triplet_matvec(p.P, r.x, g);
    transposed_triplet_matvec(p.A, r.y, g);
    transposed_triplet_matvec(p.G, r.z, g);
    for (std::size_t j = 0; j < n; ++j) g[j] += r.z_ub[j] - r.z_lb[j];
    return g;
  };
  const Values units = copy_units(scaling, n);
  const double sigma = copy.c[0] / (problem.c[0] * units[0]);
  const Values copy_dual = dual_residual(copy, answer);
  const Values caller_dual = dual_residual(problem, caller);
  for (std::size_t j = 0; j < n; ++j) {
    EXPECT_DOUBLE_EQ(copy_dual[j] / (sigma * units[j]), caller_dual[j]);
  }
  // The objective and the bounds' room are the caller's.
  EXPECT_DOUBLE_EQ(copy.objective(answer.x) / sigma, problem.objective(caller.x));
  for (std::size_t j = 0; j < n; ++j) {
    if (problem.has_lower(j)) {
      EXPECT_DOUBLE_EQ(caller.x[j] - problem.lb[j], units[j] * (answer.x[j] - copy.lb[j]));
    }
    EXPECT_EQ(copy.has_upper(j), problem.has_upper(j));
  }
  // A warm start from that answer is the answer itself, to the bit.
  const ConvexWarmStart there = scaling.scale_warm_start(
      {.x = caller.x, .y = caller.y, .z = caller.z, .z_lb = caller.z_lb, .z_ub = caller.z_ub});
  EXPECT_EQ(there.x, answer.x);
  EXPECT_EQ(there.y, answer.y);
  EXPECT_EQ(there.z, answer.z);
  EXPECT_EQ(there.z_lb, answer.z_lb);
  EXPECT_EQ(there.z_ub, answer.z_ub);
}

}  // namespace
}  // namespace tarsel::convex
