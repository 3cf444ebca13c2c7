/*
 * Factors random and hand-made symmetric fronts and checks the pivots, L, D and contribution block
 * that come back. A Factored copies a lower triangle into aligned storage, runs factor_front
 * through a LazyFront, finishes the pending updates and keeps the outcome for the tests to read.
 * Random fronts are judged by multiplying the factors back together in reconstruction_error, which
 * needs the pivot order as well as the values. Other tests ask for exact equality, between kernels
 * and schedules or with a plain elimination, so there a change in rounding alone is a failure.
 */
#include "orvex/dense/factor_front.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <ranges>
#include <tuple>

#include "base/check.h"
#include "support/symmetric_matrices.h"

namespace orvex {
namespace {

using Lower = std::vector<std::vector<double>>;

/// A front after its factorization, with the storage that it lives in.
struct Factored {
  // The order vector gets at least ncand entries, so that first(ncand) stays within it even when
  // there are more candidates than rows, as in RefusesMoreCandidatesThanRows. After the
  // factorization, order[i] is the input row that stands at position i.
  Factored(const Lower& lower, Index ncand, bool may_delay, const PivotSettings& settings = {},
           const UpdatePolicy& policy = {}, Index deferred = 0)
      : order(std::max<std::size_t>(lower.size(), ncand)) {
    const auto n = static_cast<Index>(lower.size());
    front = {buffer.room_for<double>(DenseFront::storage(n)), n};
    std::fill_n(front.data, DenseFront::storage(n), 0.0);
    for (Index i = 0; i < n; ++i) {
      for (Index j = 0; j <= i; ++j) front(i, j) = lower[i][j];
    }
    std::iota(order.begin(), order.end(), 0);
    // Room for ncand pivots, because the number really eliminated is known only afterwards;
    // results() reads just the first storage() values.
    values.resize(FrontFactor{.nrow = n, .ncand = ncand}.capacity());
    FrontScratch scratch;
    LazyFront lazy(front, ncand, settings.use_fma, policy, scratch);
    const FactoredFront done = factor_front(
        lazy, {std::span(order).first(ncand), values.data(), may_delay, deferred}, settings);
    // This has to come before results() and reconstruction_error() read the contribution block out
    // of the front.
    lazy.finish();
    factor = done.factor;
    counts = done.counts;
  }

  [[nodiscard]] double l(Index i, Index j) const {
    return i > j ? factor.column(j)[i] : (i == j ? 1.0 : 0.0);
  }

  /// D, L and the contribution block.
  [[nodiscard]] std::vector<double> results() const {
    std::vector<double> all(values.begin(), values.begin() + factor.storage());
    // Starting at nelim instead of ncand takes in the delayed candidates as well.
    for (Index j = factor.nelim; j < front.n; ++j) {
      all.insert(all.end(), front.column(j) + j, front.column(j) + front.n);
    }
    return all;
  }

  AlignedBuffer buffer;
  DenseFront front;
  std::vector<double> values;
  std::vector<Index> order;
  FrontFactor factor;
  PivotCounts counts;
};

/// The largest entry of P·F·Pᵀ − L·D·Lᵀ − C, each relative to the terms that form it.
double reconstruction_error(const Lower& lower, const Factored& f) {
  const double* d = f.factor.d();
  const double* e = f.factor.subdiag();
  double worst = 0.0;
  for (Index i = 0; i < f.front.n; ++i) {
    for (Index j = 0; j <= i; ++j) {
      // The input holds i >= j only, so the larger of the two permuted indices has to be the row.
      double error = -lower[std::max(f.order[i], f.order[j])][std::min(f.order[i], f.order[j])];
      // Starting at 1 keeps the quotient defined where the terms are all zero, and makes the error
      // absolute for small entries.
      double size = 1.0;
      const auto add = [&](double term) {
        error += term;
        size += std::abs(term);
      };
      if (j >= f.factor.nelim) add(f.front(i, j));
      for (Index k = 0; k < std::min(j + 1, f.factor.nelim); ++k) {
        add(f.l(i, k) * d[k] * f.l(j, k));
        // A nonzero e[k] joins k and k + 1 into one 2×2 pivot, whose two off-diagonal terms are
        // added once, from its first column. For F = [1, 2; 2, 1] taken as one pivot, entry (1, 0)
        // gets its 2 from l(1, 1)·e[0]·l(0, 0).
        if (e[k] == 0.0) continue;
        add(f.l(i, k + 1) * e[k] * f.l(j, k));
        add(f.l(i, k) * e[k] * f.l(j, k + 1));
      }
      // A NaN has to survive the maximum, since it then fails the EXPECT_LT of the callers instead
      // of being passed over.
      worst = base::max_carrying_nan(worst, std::abs(error) / size);
    }
  }
  return worst;
}

/// Sparse noise with a weak diagonal, which takes every kind of pivot.
Lower awkward_front(Index n, double density, unsigned seed) {
  testing::Random random(seed);
  Lower lower(n);
  for (Index i = 0; i < n; ++i) {
    lower[i] = random.vector(i + 1);
    for (double& value : lower[i]) value *= random.uniform(0.0, 1.0) < density ? 1.0 : 0.0;
    // The diagonal ignores the density: about half of it is zero and the rest lies within ±1, so
    // 1×1 pivots are often too weak.
    lower[i][i] = random.below(2) * random.uniform(-1.0, 1.0);
  }
  return lower;
}

TEST(FactorFront, ReconstructsTheFrontAndBoundsL) {
  constexpr double kPivtol = 0.3;
  Index delays = 0;
  Index rescues = 0;
  unsigned seed = 0;
  for (const auto& [n, ncand] : std::vector<std::pair<Index, Index>>{
           {1, 1}, {3, 0}, {5, 2}, {8, 8}, {9, 7}, {17, 9}, {32, 32}, {41, 24}, {110, 95}}) {
    for (const double density : {0.05, 0.2, 1.0}) {
      for (int repeat = 0; repeat < (n < 50 ? 8 : 1); ++repeat) {
        const Lower lower = awkward_front(n, density, ++seed);
        const Factored f(lower, ncand, true, {.pivtol = kPivtol});
        SCOPED_TRACE(seed);
        EXPECT_LT(reconstruction_error(lower, f), 1e-13);
        const Inertia& inertia = f.counts.inertia;
        // A 2×2 pivot adds two to the inertia, so the counts match columns, not pivots.
        EXPECT_EQ(inertia.positive + inertia.negative + inertia.zero, f.factor.nelim);
        for (Index j = 0; j < f.factor.nelim; ++j) {
          const std::span below(f.factor.column(j) + j + 1, f.factor.column(j) + n);
          // With a tolerance of 0.3 no multiplier may exceed 1/0.3, about 3.33; the factor 1 +
          // 1e-12 leaves room for rounding.
          EXPECT_LE(base::norm_inf(below), (1 + 1e-12) / kPivtol);
        }
        delays += ncand - f.factor.nelim;
        rescues += f.counts.rook_rescues;

        // Without leave to delay, all ncand columns must be eliminated, however weak their pivots
        // are.
        const Factored forced(lower, ncand, false);
        EXPECT_EQ(forced.factor.nelim, ncand);
        if (density == 1.0) {
          EXPECT_LT(reconstruction_error(lower, forced), 1e-13);
        }
      }
    }
  }
  // These two guard the test itself: without delays and rook rescues among the random fronts, the
  // checks above would miss those paths.
  EXPECT_GT(delays, 100);
  EXPECT_GT(rescues, 0);
}

TEST(FactorFront, GivesTheSameValuesOnEveryInstructionSetAndSchedule) {
  // An odd order leaves remainder rows for vector widths of two, four or eight, and 150 candidates
  // leave 453 rows to update.
  const Lower lower = awkward_front(603, 0.3, 7);
  std::vector<std::vector<double>> by_mode;
  for (const bool use_fma : {false, true}) {
    const PivotSettings settings{.pivtol = 0.1, .use_fma = use_fma};
    const Factored expected(lower, 150, true, settings);
    // A default-constructed Random has to give the same right side here and for each kernel below,
    // or the solutions could not be compared.
    std::vector<double> expected_z = testing::Random().vector(lower.size());
    supported_kernels().front()->forward(expected.factor, expected_z.data());
    supported_kernels().front()->backward(expected.factor, expected_z.data());
    for (const Kernels* kernels : supported_kernels()) {
      SCOPED_TRACE(kernels->name);
      for (const UpdatePolicy& policy :
           {UpdatePolicy{.kernels = kernels}, UpdatePolicy{.kernels = kernels, .tiled = false},
            UpdatePolicy{.kernels = kernels, .blocked_lines = false},
            UpdatePolicy{.kernels = kernels, .parallel = true, .min_area = 1}}) {
        EXPECT_TRUE(Factored(lower, 150, true, settings, policy).results() == expected.results());
      }
      std::vector<double> z = testing::Random().vector(lower.size());
      kernels->forward(expected.factor, z.data());
      kernels->backward(expected.factor, z.data());
      EXPECT_TRUE(z == expected_z);
    }
    by_mode.push_back(expected.results());
  }
  // If both modes agreed, use_fma would have had no effect and half of the comparisons above would
  // prove nothing.
  EXPECT_FALSE(by_mode[0] == by_mode[1]);
}

TEST(FactorFront, DeferredUpdatesEqualOnePivotAtATime) {
  constexpr Index kOrder = 100;
  constexpr Index kPivots = 81;
  for (const bool use_fma : {false, true}) {
    Lower f = awkward_front(kOrder, 1.0, 3);
    // A diagonal of ±100 outweighs the noise, so the pivots stay in their natural order, which the
    // plain loop below takes for granted.
    for (Index i = 0; i < kOrder; ++i) f[i][i] = i % 3 == 0 ? -kOrder : kOrder;
    // Columns with nothing below the diagonal pass without a step of the panel.
    for (const Index lone : {0, 5, 6, 7, 8, 30, 63, 80}) {
      for (Index i = 0; i < kOrder; ++i) {
        if (i != lone) f[std::max(i, lone)][std::min(i, lone)] = 0.0;
      }
    }
    const Factored deferred(f, kPivots, true, {.use_fma = use_fma});
    for (Index k = 0; k < kPivots; ++k) {
      for (Index i = k + 1; i < kOrder; ++i) {
        // Row i is scaled before its updates, and rows above it were scaled earlier, so f[j][k]
        // already holds L for each j up to i. The reciprocal matters too: a division could round
        // differently, and the comparison is exact.
        f[i][k] *= 1.0 / f[k][k];
        for (Index j = k + 1; j <= i; ++j) {
          const double w = f[j][k] * f[k][k];
          f[i][j] = use_fma ? std::fma(-w, f[i][k], f[i][j]) : f[i][j] - w * f[i][k];
        }
      }
    }
    for (Index i = 0; i < kOrder; ++i) {
      for (Index j = 0; j < i; ++j) {
        // The first 81 columns are compared as L, the remaining ones as the contribution block.
        ASSERT_EQ(j < kPivots ? deferred.l(i, j) : deferred.front(i, j), f[i][j]);
      }
    }
  }
}

TEST(FactorFront, FollowsThePivotRules) {
  constexpr PivotSettings kStatic{.static_delta = 1e-8};
  constexpr PivotSettings kForced{.zero_pivot_policy = ZeroPivotPolicy::ForceToFloor,
                                  .zero_pivot_floor = 1e-10};
  const struct {
    const char* name;
    Lower lower;
    Index ncand;
    bool may_delay;
    PivotSettings settings;
    // In the order positive, negative, zero: [1, 2; 2, 1] has the eigenvalues 3 and -1 and so
    // gives {1, 1, 0}.
    Inertia inertia;
    // The diagonal of D only, so the 2 that couples a pair does not show. In "strong partner goes
    // first" the 8 is taken first and leaves 1 - 2·2/8 = 0.5, hence {8, 0.5}.
    std::vector<double> d;
    std::vector<Index> order;
    Index rescues = 0;
    // Counts pivots whose value was replaced. With a static delta of 1e-8, 0 becomes 1e-8 and
    // -1e-9 becomes -1e-8, which makes two.
    Index perturbed = 0;
    bool modified = false;
    // Separate from perturbed: the pivot 1e-12 is accepted as it is, yet counts as forced, while
    // an exact zero counts in the inertia and not here.
    Index forced = 0;
  } cases[] = {
      {"weak diagonal pairs", {{1}, {2, 1}}, 2, false, {}, {1, 1, 0}, {1, 1}, {0, 1}},
      {"strong partner goes first", {{1}, {2, 8}}, 2, false, {}, {2, 0, 0}, {8, 0.5}, {1, 0}},
      {"distant partner moves up",
       {{0}, {0, 3}, {1, 0, 0}},
       3,
       false,
       {},
       {2, 1, 0},
       {0, 0, 3},
       {0, 2, 1}},
      {"outer peak pairs with the next",
       {{0}, {1, 0}, {2, 0, 1}},
       2,
       true,
       {},
       {1, 1, 0},
       {0, 0},
       {0, 1, 2}},
      {"all delayed", {{0}, {0, 0}, {0, 0, 0}, {1, 1, 1, 0}}, 3, true, {}, {}, {}, {1, 2, 0, 3}},
      {"zero column", {{0}, {0, -1}}, 2, true, {}, {0, 1, 1}, {0, -1}, {0, 1}, 0, 0, true},
      {"last zero column is delayed", {{1}, {0, 0}}, 2, true, {}, {1, 0, 0}, {1}, {0, 1}},
      {"static pivot",
       {{0}, {0, -1e-9}},
       2,
       true,
       kStatic,
       {1, 1, 0},
       {1e-8, -1e-8},
       {0, 1},
       0,
       2,
       true},
      {"forced to the floor",
       {{-1e-20}, {1, 0}},
       1,
       false,
       kForced,
       {0, 1, 0},
       {-1e-10},
       {0, 1},
       0,
       1,
       true,
       1},
      {"zero column lifted to the floor",
       {{0}, {0, -1}},
       2,
       false,
       kForced,
       {1, 1, 0},
       {1e-10, -1},
       {0, 1},
       0,
       1,
       true,
       1},
      {"small pivot accepted",
       {{1e-12}, {1, 0}},
       1,
       false,
       {},
       {1, 0, 0},
       {1e-12},
       {0, 1},
       0,
       0,
       true,
       1},
      {"large multiplier", {{1}, {1e6 + 1, 0}}, 1, true, {}, {1, 0, 0}, {1}, {0, 1}, 0, 0, true},
      {"rook accepts below the floor",
       {{1e-9}, {1e-9, 1}},
       2,
       true,
       {.pivot_floor = 1e-6},
       {2, 0, 0},
       {1e-9, 1 - 1e-9},
       {0, 1},
       1},
      {"no rook without a tolerance",
       {{1e-9}, {1e-9, 1}},
       2,
       true,
       {.pivot_floor = 1e-6, .pivtol = 0},
       {1, 0, 0},
       {1},
       {1, 0}},
      {"rook refuses what the solves skip, counted as a zero, and forced: it was no zero",
       {{1e-17}, {1e-17, 1}},
       2,
       false,
       {},
       {1, 0, 1},
       {1, 0},
       {1, 0},
       1,
       0,
       true,
       1},
      {"an exact zero is counted as one, not forced",
       {{1}, {1, 1}},
       2,
       false,
       {},
       {1, 0, 1},
       {1, 0},
       {0, 1},
       0,
       0,
       true,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Factored f(c.lower, c.ncand, c.may_delay, c.settings);
    EXPECT_EQ(f.counts.inertia, c.inertia);
    EXPECT_EQ(std::vector(f.factor.d(), f.factor.d() + f.factor.nelim), c.d);
    EXPECT_EQ(f.order, c.order);
    EXPECT_EQ(f.counts.rook_rescues, c.rescues);
    EXPECT_EQ(f.counts.n_perturbed, c.perturbed);
    EXPECT_EQ(f.counts.pivots_modified, c.modified);
    EXPECT_EQ(f.counts.forced, c.forced);
  }
}

TEST(FactorFront, APanelDelaysWhatAColumnStepRescues) {
  for (const Index ncand : {7, 8}) {
    Lower lower(9);
    for (Index i = 0; i < 9; ++i) {
      lower[i].resize(i + 1);
      lower[i][i] = 1.0;
    }
    // Pivot 0 lies below the floor of 1e-6, but its multiplier is 1e-9/1e-9 = 1, so a rook step
    // can accept it. Seven candidates are all eliminated, with one rescue; of eight, one is
    // delayed and none rescued.
    lower[0][0] = lower[8][0] = 1e-9;
    const Factored f(lower, ncand, true, {.pivot_floor = 1e-6});
    EXPECT_EQ(f.factor.nelim, 7);
    EXPECT_EQ(f.counts.rook_rescues, ncand == 7 ? 1 : 0);
  }
}

TEST(FactorFront, DelaysDeferredCandidatesUntested) {
  // Whatever the others do, the deferred candidates come out delayed and untouched by the test:
  // on the identity they would all pass.
  unsigned seed = 0;
  for (const auto& [n, ncand, deferred] : std::vector<std::tuple<Index, Index, Index>>{
           {4, 4, 2}, {9, 7, 3}, {9, 7, 6}, {41, 24, 4}, {41, 24, 20}, {110, 95, 60}}) {
    for (const double density : {0.0, 0.2, 1.0}) {
      Lower lower = awkward_front(n, density, ++seed);
      if (density == 0.0) {
        for (Index i = 0; i < n; ++i) lower[i][i] = 1.0;
      }
      const Factored f(lower, ncand, true, {.pivtol = 0.3}, {}, deferred);
      SCOPED_TRACE(seed);
      EXPECT_LT(reconstruction_error(lower, f), 1e-13);
      EXPECT_LE(f.factor.nelim, ncand - deferred);
      if (density == 0.0) {
        EXPECT_EQ(f.factor.nelim, ncand - deferred);
      }
      // The deferred candidates are the first ones of the input, and the test may delay others
      // beside them, so this checks for a subset. std::ranges::includes needs both ranges sorted.
      std::vector<Index> delayed(f.order.begin() + f.factor.nelim, f.order.begin() + ncand);
      std::ranges::sort(delayed);
      EXPECT_TRUE(std::ranges::includes(delayed, std::views::iota(Index{0}, deferred)));
    }
  }
}

TEST(FactorFront, RefusesMoreCandidatesThanRows) {
  EXPECT_THROW(Factored({{1}, {0, 1}}, 3, false), base::InternalError);
}

TEST(PivotBlock, ShiftsItsSmallerEigenvalueOutToDelta) {
  EXPECT_EQ((PivotBlock{0, 0, 0}.static_shift(1e-8)), 1e-8);
  EXPECT_EQ((PivotBlock{0, 0, 0}.static_shift(0.0)), std::nullopt);
  EXPECT_EQ((PivotBlock{0, 1, 0}.static_shift(0.5)), std::nullopt);
  // The eigenvalues are 1.75 and -0.25, and a shift of -0.25 moves the smaller one out to -0.5. In
  // the next case they are 0 and -2, and the zero one moves to the side of the other.
  EXPECT_EQ((PivotBlock{0.75, 1, 0.75}.static_shift(0.5)), -0.25);
  EXPECT_EQ((PivotBlock{-1, 1, -1}.static_shift(0.5)), -0.5);
}

}  // namespace
}  // namespace orvex
