/*
 * Checks the factors that scale a symmetric matrix, held as its lower triangle, against results
 * found in another way: a search through all permutations for the matching, a plain loop of passes
 * for the equilibration, and small matrices worked by hand for the measures. Scaled runs one
 * strategy and keeps its factors, outcome and row maxima together, so that the automatic choice
 * can be compared with the strategy it should equal. The last tests take a baseline from one
 * matrix and ask whether the same factors still serve others with changed values.
 */
#include "orvex/scaling/scaling.h"

#include <gmock/gmock.h>

#include <numeric>

#include "orvex/scaling/dominance.h"
#include "orvex/scaling/equilibration.h"
#include "support/symmetric_matrices.h"

namespace orvex {
namespace {

using namespace testing;
using ::testing::ElementsAre;
using Kind = ScalingOutcome::Kind;
using Fallback = ScalingOutcome::Fallback;

// A stored entry (i, j) stands for (j, i) as well, so its scaled size counts towards both rows. A
// diagonal entry is merely compared twice. A row without entries, or with zeros alone, keeps the
// maximum 0.
std::vector<double> scaled_row_maxima(const CscMatrix& matrix, std::span<const double> scale) {
  std::vector<double> maxima(matrix.n());
  matrix.for_each_entry([&](Index i, Index j, double value) {
    for (const Index row : {i, j}) {
      maxima[row] = std::max(maxima[row], std::abs(scale[i] * value * scale[j]));
    }
  });
  return maxima;
}

struct Scaled {
  Scaled(const CscMatrix& matrix, ScalingStrategy strategy) {
    ScalingScratch scratch;
    // This call fills `scale`, so it must come before the row maxima that read it.
    outcome = compute_scaling(matrix, {strategy}, scale, scratch).value();
    row_maxima = scaled_row_maxima(matrix, scale);
  }

  std::vector<double> scale;
  std::vector<double> row_maxima;
  ScalingOutcome outcome;
};

TEST(WeightedMatching, AgreesWithExhaustiveSearch) {
  constexpr Index kOrder = 6;
  Random random;
  for (int trial = 0; trial < 150; ++trial) {
    AssignmentInput input{{.n = kOrder}, {}};
    double cost[kOrder][kOrder];
    for (Index j = 0; j < kOrder; ++j) {
      for (Index i = 0; i < kOrder; ++i) {
        // About two entries in five are present. Their costs are whole numbers from 0 to 5, so
        // sums are exact in any order and the totals can be compared with EXPECT_EQ.
        cost[j][i] = random.below(5) < 2 ? random.below(6) : base::kInfinity;
        if (std::isinf(cost[j][i])) continue;
        input.pattern.row_idx.push_back(i);
        input.costs.push_back(cost[j][i]);
      }
      input.pattern.col_ptr.push_back(static_cast<Index>(input.costs.size()));
    }
    // Pairs compare by their first member, then by the second: a choice of rows that misses fewer
    // entries wins whatever it costs, and cost decides between equals.
    const auto judge = [&](std::span<const Index> rows) {
      std::pair<Index, double> missing_and_cost;
      for (Index j = 0; j < kOrder; ++j) {
        const bool present = rows[j] != kNone && std::isfinite(cost[j][rows[j]]);
        missing_and_cost.first += present ? 0 : 1;
        missing_and_cost.second += present ? cost[j][rows[j]] : 0.0;
      }
      return missing_and_cost;
    };
    Index rows[kOrder];
    // std::next_permutation stops after the last permutation in sorted order, so the walk reaches
    // all 720 only when it starts from the ascending one.
    std::iota(rows, rows + kOrder, 0);
    auto best = judge(rows);
    while (std::next_permutation(rows, rows + kOrder)) best = std::min(best, judge(rows));

    const Assignment found = weighted_matching(input);
    EXPECT_EQ(kOrder - found.matched, best.first);
    EXPECT_EQ(judge(found.matching).first, best.first);
    // With columns left unmatched only their number is compared; the cost must be the least only
    // where a full matching exists.
    if (best.first == 0) {
      EXPECT_EQ(judge(found.matching).second, best.second);
    }
  }
}

TEST(Scaling, EquilibratesAsTenPassesOverAllEntriesWould) {
  Random random;
  for (const double spread : {0.3, 3.0, 12.0, 100.0}) {
    CscMatrix matrix = random_kkt(300, 200, 4).matrix;
    for (double& value : matrix.values()) value *= random.power_of_ten(spread);
    std::vector<double> expected(matrix.n(), 1.0);
    for (int pass = 0; pass < 10; ++pass) {
      const std::vector<double> maxima = scaled_row_maxima(matrix, expected);
      // All factors of a pass come from the same maxima, taken before any of them changes. The
      // square root is there because a diagonal entry meets its factor twice: 4 alone in its row
      // gives 1/2, and 1/2 · 4 · 1/2 = 1.
      for (Index i = 0; i < matrix.n(); ++i) expected[i] /= std::sqrt(maxima[i]);
    }
    EXPECT_EQ(Scaled(matrix, ScalingStrategy::InfNorm).scale, expected) << spread;
  }
}

TEST(Scaling, BringsTheLargestEntryOfEveryRowNearOne) {
  for (const Sample& sample : {control_kkt({12, 11}), random_kkt(90, 60, 3), arrow_kkt(80, 2)}) {
    SCOPED_TRACE(sample.name);
    // The loop binds to a data member of the temporary, which keeps the whole Scaled alive until
    // the loop ends. An accessor returning a reference would not do so.
    for (const double maximum : Scaled(sample.matrix, ScalingStrategy::InfNorm).row_maxima) {
      EXPECT_NEAR(maximum, 1.0, 0.02);
    }
    for (const double maximum : Scaled(sample.matrix, ScalingStrategy::Mc64Symmetric).row_maxima) {
      EXPECT_NEAR(maximum, 1.0, 1e-12);
    }
  }
}

TEST(Scaling, LeavesAZeroRowAlone) {
  const CscMatrix matrix = from_lower_rows({{4}, {0, 0}, {0, 0, -0.25}});
  const Scaled equilibrated(matrix, ScalingStrategy::InfNorm);
  // 0.5 · 4 · 0.5 and 2 · 0.25 · 2 are both 1, while the zero row keeps the factor 1.
  EXPECT_THAT(equilibrated.scale, ElementsAre(0.5, 1, 2));
  const Scaled matched(matrix, ScalingStrategy::Mc64Symmetric);
  EXPECT_THAT(matched.scale, ::testing::Pointwise(::testing::DoubleEq(), equilibrated.scale));
  EXPECT_EQ(matched.outcome.kind, Kind::Unmatched);
  EXPECT_EQ(matched.outcome.unmatched, 1);
}

/// An arrow with `spokes` unit diagonal entries, beside a small block that decides the outcome.
CscMatrix arrow_beside(Index spokes, const std::vector<std::vector<double>>& block) {
  MatrixBuilder builder;
  // The block moves down and right by `spokes` and shares no row with the arrow, whose hub is
  // column 0.
  from_lower_rows(block).for_each_entry(
      [&](Index i, Index j, double value) { builder.add(spokes + i, spokes + j, value); });
  for (Index j = 0; j < spokes; ++j) {
    builder.add(j, j, 1.0);
    if (j > 0) builder.add(j, 0, 0.5);
  }
  return builder.build(spokes + static_cast<Index>(block.size()));
}

TEST(Scaling, AutoTakesTheMatchingOnlyForBadlyScaledArrows) {
  const struct {
    CscMatrix matrix;
    bool matched;
    Kind kind;
    // The fallback is compared in all cases, so those that did not fall back expect this default
    // too.
    Fallback fallback = Fallback::SmallSpread;
  } cases[] = {
      {arrow_beside(32, {{1e8}}), false, Kind::AsAsked},
      {arrow_beside(33, {{1e8}}), true, Kind::AsAsked},
      {arrow_beside(33, {{1e4}}), false, Kind::FellBack, Fallback::SmallSpread},
      {arrow_beside(33, {{1e40}}), false, Kind::FellBack, Fallback::UnusableFactors},
      {arrow_beside(33, {{1e8}, {0, 0}}), true, Kind::Unmatched},
      {arrow_beside(33, {{0}, {1e8, 0}}), false, Kind::FellBack, Fallback::NoGainInDominance},
  };
  for (const auto& c : cases) {
    // The trace is the position in the table, which needs `c` to be a reference into `cases`
    // rather than a copy.
    SCOPED_TRACE(&c - cases);
    const Scaled chosen(c.matrix, ScalingStrategy::Auto);
    const auto expected = c.matched ? ScalingStrategy::Mc64Symmetric : ScalingStrategy::InfNorm;
    EXPECT_EQ(chosen.scale, Scaled(c.matrix, expected).scale);
    EXPECT_EQ(chosen.outcome.kind, c.kind);
    EXPECT_EQ(chosen.outcome.fallback, c.fallback);
  }
}

/// D·A·D: the same system in other units, of the whole or of each row.
CscMatrix rescaled(const CscMatrix& matrix, std::span<const double> d) {
  MatrixBuilder builder;
  matrix.for_each_entry(
      [&](Index i, Index j, double value) { builder.add(i, j, d[i] * value * d[j]); });
  return builder.build(matrix.n());
}

TEST(Scaling, AutoConsidersTheMatchingForWeakDiagonalsInAnyUnits) {
  // The zero diagonal of the constraints' rows counts as weak, and so does a tiny one beside the
  // entries of its row. Half of the rows must be weak, or a third once equilibration has delayed
  // much in the pattern, or below 128 rows.
  const struct {
    Sample sample;
    // 200 constraint rows of 1000 are a fifth, below both limits. 200 of 500 are 40 percent, more
    // than a third but less than half, which is why the two answers can differ.
    bool weak;
    bool weak_after_delays;
  } cases[] = {
      {late_saddle_kkt(600, 300, 0.9), true, true},
      {late_saddle_kkt(600, 300, 0.6, 0.3), true, true},
      {late_saddle_kkt(800, 200, 0.0), false, false},
      {late_saddle_kkt(800, 200, 0.1), false, false},
      {late_saddle_kkt(800, 200, 0.3), false, true},
      {late_saddle_kkt(100, 27, 0.9), true, true},
      {late_saddle_kkt(100, 27, 0.0), false, false},
      {stokes_kkt({5, 5, 5}), false, false},
      {random_kkt(300, 200, 3), false, true},
  };
  Random random;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sample.name);
    const CscMatrix& matrix = c.sample.matrix;
    const auto n = static_cast<std::size_t>(matrix.n());
    std::vector<double> rows(n);
    for (double& d : rows) d = random.power_of_ten(3);
    // Factors apply from both sides, so the uniform ones multiply the matrix by 1, 1e-4 and 1e3.
    // The last matrix has units of its own for each row.
    for (const CscMatrix& units :
         {rescaled(matrix, std::vector(n, 1.0)), rescaled(matrix, std::vector(n, 1e-2)),
          rescaled(matrix, std::vector(n, std::sqrt(1e3))), rescaled(matrix, rows)}) {
      EXPECT_EQ(auto_prefers_mc64(units), c.weak);
      EXPECT_EQ(auto_prefers_mc64(units, true), c.weak_after_delays);
    }
  }
}

TEST(Scaling, MeasuresTheScaledMatrix) {
  const CscMatrix matrix = from_lower_rows({{4}, {-3, 0.5}, {1, 0, 0}});
  const std::vector<double> scale = {1, 2, 1};
  ScalingScratch scratch;
  // The scaled lower rows are {4}, {-6, 2} and {1, 0, 0}. Row 0 of the full matrix sums to 4 + 6 +
  // 1 = 11. Row 2 has an entry beside a zero diagonal, hence the infinite ratio below.
  EXPECT_EQ(scaled_inf_norm(matrix, scale, scratch), 11.0);
  EXPECT_EQ(dominance_ratio(matrix, scale), base::kInfinity);

  const ValueBoundBaseline baseline = value_bound_baseline(matrix, scale);
  // The row with the zero diagonal is left out here: row 1 gives the bound 6 / 2 = 3, rows 0 and 1
  // both exceed one, and the mean diagonal is (4 + 2) / 2 = 3.
  EXPECT_EQ(baseline.bound, 3.0);
  EXPECT_EQ(baseline.count_over_one, 2);
  EXPECT_EQ(baseline.mean_diag, 3.0);
  // Row 1 now has the ratio 12 / 2 = 6, twice the bound, and still passes; 14 / 2 = 7 does not.
  // The last matrix has a ratio of only 5e-8 there, but its scaled diagonal has shrunk from 2 to
  // 4e-13.
  EXPECT_TRUE(baseline.holds_for(from_lower_rows({{4}, {-6, 0.5}, {1, 0, 0}}), scale));
  EXPECT_FALSE(baseline.holds_for(from_lower_rows({{4}, {-7, 0.5}, {1, 0, 0}}), scale));
  EXPECT_FALSE(baseline.holds_for(from_lower_rows({{4}, {1e-20, 1e-13}, {1, 0, 0}}), scale));
}

TEST(Scaling, KeptFactorsServeOnlyWhileThePivotsStayWhereTheyWere) {
  // Pairs of a diagonal entry and a row with none: two tiny ones make the bound of the dominance
  // huge, which lets the others lose theirs unseen. Rows that turn weak move the pivots all the
  // same, and so do paired diagonals grown far beyond their partners; a few such rows do not.
  const auto pairs = [](std::initializer_list<double> diagonals) {
    // Each value d gives a block [d, 1; 1, 0], so four of them make the order 8 that `scale` has.
    MatrixBuilder builder;
    Index row = 0;
    for (const double diagonal : diagonals) {
      builder.add(row, row, diagonal);
      builder.add(row + 1, row, 1.0);
      row += 2;
    }
    return builder.build(row);
  };
  const std::vector<double> scale(8, 1.0);
  const ValueBoundBaseline baseline = value_bound_baseline(pairs({1e-10, 1e-10, 0.5, 0.5}), scale);
  EXPECT_EQ(baseline.bound, 1e10);
  EXPECT_TRUE(baseline.holds_for(pairs({2e-10, 1e-10, 0.75, 0.5}), scale));
  // A diagonal of 1e-9 has the ratio 1e9, below the bound of 1e10, so the bound alone would accept
  // it. One such row passes, two are refused.
  EXPECT_TRUE(baseline.holds_for(pairs({1e-10, 1e-10, 1e-9, 0.5}), scale));
  EXPECT_FALSE(baseline.holds_for(pairs({1e-10, 1e-10, 1e-9, 1e-9}), scale));
  EXPECT_FALSE(baseline.holds_for(pairs({1e9, 1e9, 0.5, 0.5}), scale));
}

}  // namespace
}  // namespace orvex
