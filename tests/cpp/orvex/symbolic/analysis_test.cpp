/*
 * Checks the symbolic analysis of symmetric matrices, from the elimination order to the
 * supernodes, their fronts and the storage budget. The predicted fill is compared with an
 * elimination carried out on sets of rows. The choices between orders, and between paired and
 * plain columns, are compared with analyses that force each alternative, and samples are picked so
 * that both outcomes occur. Results handed from one analysis to the next must not change what
 * comes out. The building blocks, namely postorder, supernodes and pair compression, are tested on
 * small inputs that can be followed by hand.
 */
#include "orvex/symbolic/analysis.h"

#include <gmock/gmock.h>

#include <array>
#include <cmath>
#include <functional>
#include <set>
#include <string>

#include "orvex/symbolic/pair_compression.h"
#include "support/symmetric_matrices.h"

namespace orvex {
namespace {

using namespace testing;
using enum OrderingMethod;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

SymbolicFactor analysed(const CscMatrix& matrix, OrderingMethod method = Auto,
                        const SymbolicParams& params = {}) {
  return symbolic_factorize_with_method(matrix, params, method).value();
}

/// The rows below the diagonal in each column of L, by carrying out the elimination.
std::vector<std::set<Index>> filled_columns(const CscMatrix& matrix, std::span<const Index> perm) {
  // `perm` lists the original indices in elimination order; its inverse tells where a row or
  // column of the matrix ends up.
  const std::vector<Index> position = inverse_permutation(perm);
  std::vector<std::set<Index>> columns(matrix.n());
  matrix.for_each_entry([&](Index i, Index j, double) {
    if (i != j)
      columns[std::min(position[i], position[j])].insert(std::max(position[i], position[j]));
  });
  // Eliminating a column passes its rows on to the column of its first row below the diagonal.
  // That column always comes later, so it is complete by the time the loop reaches it, and no set
  // is inserted into itself.
  for (const std::set<Index>& rows : columns) {
    if (!rows.empty()) columns[*rows.begin()].insert(std::next(rows.begin()), rows.end());
  }
  return columns;
}

void expect_fronts_match_the_fill(const CscMatrix& matrix, const SymbolicFactor& symbolic) {
  const auto columns = filled_columns(matrix, symbolic.perm);
  std::size_t entries = 0;
  for (Index s = 0, next = 0; s < std::ssize(symbolic.supernodes); ++s) {
    const Supernode& node = symbolic.supernodes[s];
    // Each supernode must start where the one before it ended, so there are neither gaps nor
    // overlaps between them.
    ASSERT_EQ(std::exchange(next, node.end()), node.first);
    std::set<Index> outer;
    for (Index j = node.first; j < node.end(); ++j) {
      // Rows inside the supernode belong to its diagonal block; the union of the others over all
      // its columns must be the outer rows of the front, in ascending order.
      outer.insert(columns[j].lower_bound(node.end()), columns[j].end());
      // The 1 is for the diagonal entry. Zeros that a merged supernode stores in addition are not
      // counted, so the budget does not depend on how columns were merged.
      entries += columns[j].size() + 1;
    }
    ASSERT_TRUE(std::ranges::equal(symbolic.fronts.outer_rows(s), outer));
    // A supernode is a root exactly when no rows lie outside it. Otherwise its parent is the
    // supernode that contains the first outer row.
    ASSERT_EQ(node.parent == kNone, outer.empty());
    if (outer.empty()) continue;
    EXPECT_GE(*outer.begin(), symbolic.supernodes[node.parent].first);
    EXPECT_LT(*outer.begin(), symbolic.supernodes[node.parent].end());
  }
  EXPECT_EQ(symbolic.storage_budget, static_cast<std::size_t>(1.2 * entries));
}

TEST(Analysis, PredictsTheFillOfItsOrder) {
  for (const CscMatrix& matrix :
       {control_kkt({9, 8}).matrix, random_kkt(70, 50, 2).matrix, arrow_kkt(60, 3).matrix,
        MatrixBuilder().build(5), MatrixBuilder().build(0)}) {
    for (const OrderingMethod method : {Amd, MetisND}) {
      for (const bool compress : {false, true}) {
        for (const bool relaxed : {false, true}) {
          // The empty matrix and the one without entries pass through here as well, with no
          // supernode to visit or with roots alone.
          expect_fronts_match_the_fill(
              matrix,
              analysed(matrix, method, {.compress = compress, .relaxed_postorder = relaxed}));
        }
      }
    }
  }
}

TEST(Analysis, CompressesUnlessThatMoreThanDoublesTheFactor) {
  std::set<bool> outcomes;
  for (const Sample& sample :
       {control_kkt({100}), control_kkt({12, 12}), random_kkt(400, 300, 3)}) {
    const SymbolicFactor plain = analysed(sample.matrix, Amd, {.compress = false});
    const SymbolicFactor paired = analysed(sample.matrix, Amd, {.compress = true});
    const SymbolicFactor chosen = analysed(sample.matrix, Amd);
    // Same rule as the analysis applies: pairs are kept up to and including twice the budget of
    // the plain order.
    const bool affordable = paired.storage_budget <= 2 * plain.storage_budget;
    EXPECT_EQ(chosen.perm, affordable ? paired.perm : plain.perm);
    EXPECT_EQ(chosen.compressed, affordable);
    EXPECT_TRUE(chosen.mc64.has_value()) << "the matching that it tried serves the first factor";
    outcomes.insert(affordable);
    // Knowing the order without pairs, the analysis decides alike without making it again, and
    // where its caller kept that order, leaves it out.
    ASSERT_TRUE(plain.plain.has_value());
    EXPECT_EQ(plain.plain->budget, plain.storage_budget);
    for (const bool kept : {false, true}) {
      const SymbolicFactor again =
          symbolic_factorize_with_method(sample.matrix, {}, Amd, {{*plain.plain, kept}}).value();
      EXPECT_EQ(again.kept_plain, kept && !affordable);
      // When the caller kept the plain order and that order wins, `perm` comes back empty and
      // `kept_plain` tells the caller to use its own copy. A caller that ignores the flag would
      // take the empty order for the result.
      EXPECT_EQ(again.perm, affordable ? paired.perm : kept ? std::vector<Index>{} : plain.perm);
      EXPECT_EQ(again.plain->budget, plain.storage_budget);
      EXPECT_TRUE(again.mc64.has_value());
    }
  }
  // The samples must include both a matrix that is compressed and one that is not, or half of the
  // expectations above would go untested.
  EXPECT_EQ(outcomes.size(), 2u);
  EXPECT_FALSE(analysed(arrow_kkt(126, 1).matrix).compressed);
  EXPECT_TRUE(analysed(arrow_kkt(127, 1).matrix).compressed);
}

TEST(Analysis, PairsLeftForThePlainOrderServeAnAnalysisThatMustPairTheSameValues) {
  std::size_t left = 0;
  for (const Sample& sample :
       {control_kkt({100}), control_kkt({12, 12}), random_kkt(400, 300, 3)}) {
    for (const OrderingMethod method : {Amd, Auto}) {
      const SymbolicFactor chosen = analysed(sample.matrix, method);
      EXPECT_EQ(chosen.paired.has_value(), !chosen.compressed) << sample.name;
      if (!chosen.paired) continue;
      ++left;
      const SymbolicParams paired{.compress = true};
      const SymbolicFactor fresh = analysed(sample.matrix, method, paired);
      // With the matching returned and without it, the analysis comes out as a new one.
      for (const bool matched : {false, true}) {
        // A fresh copy for each round, so that the matching set in the second cannot leak into the
        // first or into the next sample.
        PairedOrder known = *chosen.paired;
        if (matched) known.matching = chosen.mc64;
        const SymbolicFactor reused =
            symbolic_factorize_with_method(sample.matrix, paired, method, {}, &known).value();
        EXPECT_TRUE(reused.compressed);
        EXPECT_EQ(reused.perm, fresh.perm) << sample.name;
        EXPECT_EQ(reused.storage_budget, fresh.storage_budget);
        EXPECT_EQ(reused.ordering_used, fresh.ordering_used);
        ASSERT_EQ(reused.supernodes.size(), fresh.supernodes.size());
        for (std::size_t s = 0; s < fresh.supernodes.size(); ++s) {
          EXPECT_EQ(reused.supernodes[s].ncols, fresh.supernodes[s].ncols);
          EXPECT_EQ(reused.supernodes[s].nrow, fresh.supernodes[s].nrow);
          EXPECT_EQ(reused.supernodes[s].parent, fresh.supernodes[s].parent);
        }
        ASSERT_TRUE(reused.mc64.has_value());
        EXPECT_EQ(reused.mc64->matching, fresh.mc64->matching);
        EXPECT_FALSE(reused.paired.has_value()) << "a compressed analysis leaves no pairs";
        expect_fronts_match_the_fill(sample.matrix, reused);
      }
    }
  }
  // The loop skips compressed analyses; without this check the test would pass even if no analysis
  // had left any pairs.
  EXPECT_GT(left, 0u);
}

/// A convex QP whose objective squares sums of three variables and whose n/2 rows each tie three,
/// chosen by multiples of the index so that every term reaches across the whole range, with a tiny
/// regularization of the rows.
Sample scattered_qp_kkt(Index n) {
  const Index m = n / 2;
  MatrixBuilder builder;
  for (Index i = 0; i < n; ++i) {
    builder.add(i, i, 1.0);
    const std::array<Index, 3> terms{i, (2 * i + 1) % n, (3 * i + 2) % n};
    for (const Index a : terms) {
      // Adds the lower half of w · (x_a + x_b + x_c)², with w = (i + 1) / n, and relies on
      // repeated positions being summed. Terms may coincide: for i = n - 1 all three are n - 1, so
      // its diagonal receives 9 · 1 on top of the 1 added above.
      for (const Index b : terms) {
        if (a >= b) builder.add(a, b, static_cast<double>(i + 1) / n);
      }
    }
  }
  for (Index r = 0; r < m; ++r) {
    const std::array<Index, 3> terms{r, (4 * r + 3) % n, (5 * r + 4) % n};
    // The constraint rows follow the n variables, so n + r exceeds every column and the entries
    // lie in the lower triangle.
    for (Index k = 0; k < 3; ++k) builder.add(n + r, terms[k], k + 1.0);
    builder.add(n + r, n + r, -1e-10);
  }
  return {"scattered qp", builder.build(n + m), {n, m, 0}};
}

TEST(Analysis, OrdersThePairsByWhicheverOfMinimumFillAndDissectionFillsLess) {
  std::set<bool> dissected;
  for (const Sample& sample : {control_kkt({12, 12}), random_kkt(400, 300, 3), arrow_kkt(300, 20),
                               scattered_qp_kkt(3000)}) {
    const SymbolicParams paired{.compress = true};
    const SymbolicFactor fill = analysed(sample.matrix, Amf, paired);
    const SymbolicFactor dissection = analysed(sample.matrix, ScotchND, paired);
    const SymbolicFactor chosen = analysed(sample.matrix, Auto, paired);
    // A tie goes to minimum fill, as dissection must be strictly smaller to win.
    const bool smaller = dissection.storage_budget < fill.storage_budget;
    EXPECT_EQ(chosen.perm, smaller ? dissection.perm : fill.perm) << sample.name;
    // The method expected is the one that dissection reports rather than ScotchND itself, since a
    // request for dissection can end in another method, as it does for a small matrix in
    // ResolvesTheAutomaticMethods.
    EXPECT_EQ(chosen.ordering_used, smaller ? dissection.ordering_used : Amf) << sample.name;
    EXPECT_TRUE(chosen.compressed && chosen.mc64) << sample.name;
    EXPECT_EQ(analysed(sample.matrix).ordering_used, Amf)
        << "pairs weighed against the plain order";
    dissected.insert(smaller);
  }
  EXPECT_EQ(dissected.size(), 2u);
}

/// The first KKT matrix [I, Gᵀ; G, −I] of an interior point on x ≥ 0, Gx ≤ h, with n/2 rows of
/// four random entries beside one of their own, and the variables in units 2^`exponent(j)`, which
/// multiply the columns of G.
template <class Exponent>
CscMatrix first_kkt_in_units(Index n, Exponent exponent) {
  Random random(3);
  const Index m = n / 2;
  MatrixBuilder builder;
  for (Index j = 0; j < n; ++j) builder.add(j, j, 1.0);
  std::vector<int> units(n);
  // One unit per variable is drawn before any entry, so that all entries of a column of G share
  // it.
  for (int& unit : units) unit = exponent(random);
  for (Index i = 0; i < m; ++i) {
    builder.add(n + i, n + i, -1.0);
    // This entry gives each row one of size at least 1/2 in its variable's unit. Column 2i stays
    // below n because i < n/2.
    builder.add(n + i, 2 * i, std::ldexp(random.uniform(0.5, 1.0), units[2 * i]));
    for (int k = 0; k < 4; ++k) {
      const Index j = random.below(n);
      // A draw that hits the row's own column is dropped, since adding it there could cancel that
      // entry. A row may thus have fewer than four others.
      if (j != 2 * i) builder.add(n + i, j, std::ldexp(random.uniform(-1.0, 1.0), units[j]));
    }
  }
  return builder.build(n + m);
}

TEST(Analysis, PairsNoColumnsWhoseDiagonalsArePivotsOfTheirOwn) {
  // Whatever the units of the variables, every diagonal entry is a pivot of its own; a matching
  // pairs a variable with a row wherever the entry between them outweighs both diagonals.
  const std::vector<std::pair<std::string, std::function<int(Random&)>>> units{
      {"as given", [](Random&) { return 0; }},
      {"2^[-3, 5]", [](Random& random) { return static_cast<int>(random.below(9)) - 3; }},
      {"all times 8", [](Random&) { return 3; }}};
  for (const auto& [name, exponent] : units) {
    const CscMatrix matrix = first_kkt_in_units(600, exponent);
    const SymbolicFactor plain = analysed(matrix, Auto, {.compress = false});
    // Left to decide and told to compress, the analysis must both times arrive at the order
    // without pairs.
    for (const std::optional<bool> compress : {std::optional<bool>{}, std::optional{true}}) {
      const SymbolicFactor chosen = analysed(matrix, Auto, {.compress = compress});
      EXPECT_EQ(chosen.perm, plain.perm) << name;
      EXPECT_EQ(chosen.storage_budget, plain.storage_budget) << name;
    }
  }
}

TEST(PairCompression, SplitsThePairsWhereEveryPairsDiagonalsPassThePivotTestInAnyUnits) {
  struct Block {
    double a, g, b;
    bool strong;
  };
  // Each block [a, g; g, b], its off-diagonal matched, beside a 2-cycle that makes a strong pair,
  // [1, 3; 3, −1], or a weak one, [0, 2; 2, 0]. One weak pair keeps every pair.
  for (const auto [a, g, b, strong] :
       {Block{1.0, 3.0, -1.0, true}, Block{1e-6, 1.0, 1e6, true}, Block{0.0, 2.0, 1.0, false},
        Block{1e-10, 1.0, 1.0, false}, Block{1.0, 1e3, 1.0, false}}) {
    for (const bool beside_strong : {true, false}) {
      // Row 0 is multiplied by 2^first and row 1 by 2^second. Powers of two change exponents only,
      // so no rounding can alter the verdict.
      for (const auto& [first, second] : {std::pair{0, 0}, std::pair{40, -30}, std::pair{-9, 0}}) {
        MatrixBuilder builder;
        builder.add(0, 0, std::ldexp(a, 2 * first));
        builder.add(1, 0, std::ldexp(g, first + second));
        builder.add(1, 1, std::ldexp(b, 2 * second));
        builder.add(2, 2, beside_strong ? 1.0 : 0.0);
        builder.add(3, 2, beside_strong ? 3.0 : 2.0);
        builder.add(3, 3, beside_strong ? -1.0 : 0.0);
        const CscMatrix matrix = builder.build(4);
        PairCompression compression = ldlt_compress(std::vector<Index>{1, 0, 3, 2});
        split_strong_pairs(compression, matrix, 1e-2);
        SCOPED_TRACE(::testing::Message()
                     << a << " " << g << " " << b << " in 2^" << first << ", 2^" << second
                     << " beside a " << (beside_strong ? "strong" : "weak") << " pair");
        if (strong && beside_strong) {
          EXPECT_THAT(compression.pairs, IsEmpty());
          EXPECT_THAT(compression.singles, ElementsAre(0, 1, 2, 3));
          // Once split, each column is a node of its own; otherwise the two columns of a pair map
          // to the same node.
          EXPECT_THAT(compression.map, ElementsAre(0, 1, 2, 3));
        } else {
          EXPECT_THAT(compression.pairs, ElementsAre(Pair(0, 1), Pair(2, 3)));
          EXPECT_THAT(compression.map, ElementsAre(0, 0, 1, 1));
        }
      }
    }
  }
}

TEST(Analysis, ResolvesTheAutomaticMethods) {
  EXPECT_EQ(analysed(MatrixBuilder().build(0)).ordering_used, Amd);
  // The limit for Amf is inclusive: 100'000 columns still get it, one more gets Amd, and so does
  // the empty matrix.
  EXPECT_EQ(analysed(MatrixBuilder().build(100'000)).ordering_used, Amf);
  EXPECT_EQ(analysed(MatrixBuilder().build(100'001)).ordering_used, Amd);
  EXPECT_EQ(analysed(control_kkt({20}).matrix, ScotchND).ordering_used, Amd);
  // In a dense matrix every order gives the same fill, so the contenders tie.
  EXPECT_EQ(analysed(dense_indefinite(9).matrix, AutoRace).ordering_used, Amd) << "wins a tie";

  const CscMatrix matrix = control_kkt({9, 9, 9}).matrix;
  std::size_t least = SIZE_MAX;
  for (const OrderingMethod method : {Amd, MetisND, ScotchND, KahipND}) {
    const SymbolicFactor symbolic = analysed(matrix, method);
    EXPECT_EQ(symbolic.ordering_used, method);
    least = std::min(least, symbolic.storage_budget);
  }
  // The race is held to the smallest budget rather than to a method, so it does not matter which
  // of them reaches it.
  EXPECT_EQ(analysed(matrix, AutoRace).storage_budget, least);
}

TEST(Postorder, VisitsSmallSubtreesFirstAndMarkedChildrenLast) {
  // Vertex 4 has the children 1 (above 0), 2 and 3; vertex 5 stands alone.
  const EliminationTree tree{{1, 4, 4, 4, kNone, kNone}};
  // postorder returns the position of each vertex; its inverse lists the vertices as visited.
  // Vertex 5, a tree of one, precedes the tree of five, and below 4 the single vertices 2 and 3
  // come before 0 and 1.
  EXPECT_THAT(inverse_permutation(postorder(tree)), ElementsAre(5, 2, 3, 0, 1, 4));
  EXPECT_THAT(
      inverse_permutation(relaxed_postorder(tree, {false, false, true, false, false, false})),
      ElementsAre(5, 3, 0, 1, 2, 4));
  EXPECT_TRUE(prefer_relaxed_postorder(tree));
  // A plain path has no siblings to reorder.
  EXPECT_FALSE(prefer_relaxed_postorder({{1, 2, kNone}}));
}

/// The supernodes of a tridiagonal matrix.
std::vector<Supernode> path_supernodes(Index n, Index threshold, bool relaxed) {
  EliminationTree tree;
  // Column j - 1 has column j as its parent and the last is the root, so the tree is a single
  // path. Each column counts its diagonal and one entry below, the last its diagonal alone.
  for (Index j = 1; j <= n; ++j) tree.parent.push_back(j < n ? j : kNone);
  std::vector<Index> counts(n, 2);
  counts.back() = 1;
  return find_supernodes(tree, counts, threshold, relaxed);
}

/// Supernodes as (columns, delay capacity).
std::vector<std::pair<Index, Index>> sizes(std::span<const Supernode> supernodes) {
  std::vector<std::pair<Index, Index>> result;
  for (const Supernode& node : supernodes) result.emplace_back(node.ncols, node.delay_capacity);
  return result;
}

TEST(Supernodes, AmalgamateUpToTheThresholdAndTheCapOnRoots) {
  // The capacity here equals the number of columns beneath: 0, then 16, then 16 + 16 = 32. The
  // relaxed form fills supernodes from the root down, so the short one of 8 columns lands at the
  // leaf.
  EXPECT_THAT(sizes(path_supernodes(40, 16, false)),
              ElementsAre(Pair(16, 0), Pair(16, 16), Pair(8, 32)));
  EXPECT_THAT(sizes(path_supernodes(40, 16, true)),
              ElementsAre(Pair(8, 0), Pair(16, 8), Pair(16, 24)));
  // 100 columns lie beneath this root of two, but its capacity stops at 16. In the last case 1900
  // lie beneath a root of 100, which gets 400.
  EXPECT_THAT(sizes(path_supernodes(102, 1, false)).back(), Pair(2, 16));
  EXPECT_EQ(path_supernodes(1023, 5000, true).size(), 1u);
  EXPECT_THAT(sizes(path_supernodes(2000, 5000, true)), ElementsAre(Pair(1900, 0), Pair(100, 400)));
}

TEST(PairCompression, PairsAlongCyclesAndPaths) {
  // A 3-cycle, a fixed point, a path that ends unmatched, and a 4-cycle.
  const PairCompression compression = ldlt_compress(std::vector{2, 0, 1, 3, 5, kNone, 7, 8, 9, 6});
  // The 3-cycle 0, 2, 1 gives one pair and leaves 1 single, the path 4, 5 one pair, and the
  // 4-cycle two. Singles are numbered after the pairs, so columns 1 and 3 become nodes 4 and 5.
  EXPECT_THAT(compression.pairs, ElementsAre(Pair(0, 2), Pair(4, 5), Pair(6, 7), Pair(8, 9)));
  EXPECT_THAT(compression.singles, ElementsAre(1, 3));
  // Node 5 expands to column 3, node 0 to columns 0 and 2, node 4 to column 1, and so on; the
  // columns of a pair stay adjacent.
  EXPECT_THAT(expand_perm(std::vector{5, 0, 4, 3, 2, 1}, compression),
              ElementsAre(3, 0, 2, 1, 8, 9, 6, 7, 4, 5));

  const SymmetricPattern triangle = dense_indefinite(3).matrix.symmetric_pattern().value();
  // Columns 0 and 1 merge into node 0 and column 2 becomes node 1. Their two links to column 2
  // collapse into one edge, and the entries within a node vanish.
  EXPECT_EQ(compress_pattern(triangle, ldlt_compress(std::vector{1, 0, 2})),
            (SymmetricPattern{2, {0, 1, 2}, {1, 0}}));
}

}  // namespace
}  // namespace orvex
