/*
 * Tests the fill-reducing orderings, from the check of the input pattern to the permutations and
 * statistics they return. One table lists the five methods behind a common signature, so that
 * shared properties are tested on all of them. Fill is judged by factor_nonzeros, which counts the
 * factor's entries for a graph and a permutation independently of the statistics an ordering
 * reports. The later tests pin down single rules, such as dense vertices, compression and pendant
 * trees, on graphs small enough to work out by hand.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>

#include "orvex/ordering/amf.h"
#include "orvex/ordering/compressed_dissection.h"
#include "orvex/ordering/cover_dissection.h"
#include "orvex/ordering/flow_dissection.h"
#include "support/graph_samples.h"

namespace orvex::ordering {
namespace {

using namespace samples;
using testing::ElementsAre;

Permutation identity(Index n) {
  Permutation perm(n);
  std::iota(perm.begin(), perm.end(), 0);
  return perm;
}

// The result equals identity(n) exactly when every index from 0 to n − 1 occurs once, which is how
// the tests recognise a valid permutation.
Permutation sorted(Permutation perm) {
  std::sort(perm.begin(), perm.end());
  return perm;
}

TEST(PatternView, AcceptsOnlySortedColumnsOfValidRows) {
  const struct {
    const char* name;
    std::size_t n;
    std::vector<Index> col_ptr;
    std::vector<Index> row_idx;
    // Row indices within a column may repeat but not decrease, and the last start must equal the
    // number of rows given.
    bool valid;
  } cases[] = {
      {"empty", 0, {0}, {}, true},
      {"repeated row", 2, {0, 2, 2}, {1, 1}, true},
      {"no column starts", 0, {}, {}, false},
      {"nonzero first start", 1, {1, 1}, {0}, false},
      {"rows left over", 1, {0, 0}, {0}, false},
      {"decreasing starts", 3, {0, 2, 1, 2}, {0, 1}, false},
      {"negative row", 2, {0, 1, 1}, {-1}, false},
      {"row equal to n", 2, {0, 1, 1}, {2}, false},
      {"decreasing rows", 2, {0, 2, 2}, {1, 0}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(csc_pattern_view(c.n, c.col_ptr, c.row_idx).has_value(), c.valid) << c.name;
  }
}

struct Method {
  const char* name;
  // A plain function pointer is enough because the lambdas in the table capture nothing.
  Permutation (*order)(const CscPatternView&);
};

// The order matters: expected fill counts are matched to these entries by position.
const Method kMethods[] = {
    {"MinimumDegree", [](const CscPatternView& graph) { return amd_order(graph)->perm; }},
    {"MinimumFill", [](const CscPatternView& graph) { return amf_order(graph)->perm; }},
    {"CoverDissection", [](const CscPatternView& graph) { return metis_order(graph)->perm; }},
    {"CompressedDissection", [](const CscPatternView& graph) { return scotch_order(graph)->perm; }},
    {"FlowDissection", [](const CscPatternView& graph) { return kahip_order(graph)->perm; }},
};

class EveryOrdering : public testing::TestWithParam<Method> {};

// The name becomes part of the test name, so it must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(, EveryOrdering, testing::ValuesIn(kMethods),
                         [](const auto& instance) { return instance.param.name; });

TEST_P(EveryOrdering, GivesARepeatablePermutationWithLittleFill) {
  const struct {
    const char* name;
    SampleGraph graph;
    // Counts entries below the diagonal. A star needs one for each of its 1999 leaves if the
    // centre comes late enough, and a clique of 7 has 7 · 6 / 2 = 21 in any order.
    std::uint64_t most_nonzeros;
  } cases[] = {
      {"empty", diagonal(0), 0},
      {"one vertex", diagonal(1), 0},
      {"diagonal", diagonal(300), 0},
      {"repeated rows", {2, {{0, 1}, {0, 1}}}, 1},
      {"path", path(2000), 2 * 2000},
      {"star", star(2000), 1999},
      {"clique", cliques(1, 230), 230 * 229 / 2},
      {"disconnected", cliques(40, 7), 40 * 21},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Permutation perm = GetParam().order(c.graph.view());
    ASSERT_EQ(sorted(perm), identity(c.graph.n()));
    // A second run on the same graph must give the same order, so no state may carry over between
    // calls.
    EXPECT_EQ(perm, GetParam().order(c.graph.view()));
    EXPECT_LE(factor_nonzeros(c.graph, perm), c.most_nonzeros);
  }
}

// Every tie is broken by rule, so these counts change only when an algorithm does.
TEST(Orderings, KeepTheirFillOnIrregularAndGridGraphs) {
  const struct {
    const char* name;
    SampleGraph graph;
    std::vector<std::uint64_t> nonzeros;  // For each of `kMethods`.
  } cases[] = {
      {"planar grid", grid(60, 60), {56165, 47308, 70502, 70216, 69777}},
      {"cubic grid", grid(15, 15, 15), {203342, 191824, 277296, 280750, 285818}},
      {"blocked grid", with_blocks(grid(20, 20), 3), {30918, 30423, 45009, 38730, 47685}},
      {"sparse random", random_graph(3000, 3000, 1), {15535, 15353, 35567, 25936, 32788}},
  };
  for (const auto& c : cases) {
    std::vector<std::uint64_t> nonzeros;
    for (const Method& method : kMethods) {
      const Permutation perm = method.order(c.graph.view());
      ASSERT_EQ(sorted(perm), identity(c.graph.n())) << c.name << ", " << method.name;
      nonzeros.push_back(factor_nonzeros(c.graph, perm));
    }
    // Comparing whole vectors shows the counts of all five methods when one of them changes.
    EXPECT_EQ(nonzeros, c.nonzeros) << c.name;
  }
}

TEST(QuotientGraph, PredictsTheSizeOfTheFactorClosely) {
  // Summed over all twelve runs, because it is enough that one of them reports a collection.
  std::uint32_t collections = 0;
  for (const SampleGraph& graph : {grid(30, 30), grid(10, 10, 10), random_graph(400, 1200, 2),
                                   with_blocks(random_graph(100, 200, 3), 3)}) {
    const CscPatternView pattern = graph.view();
    for (const auto& result :
         {amd_order(pattern), amd_order(pattern, {.aggressive = false}), amf_order(pattern)}) {
      const std::uint64_t exact = factor_nonzeros(graph, result->perm);
      EXPECT_GE(result->stats.lnz, exact);
      // The predicted size may exceed the exact one by a twentieth, rounded down: 1000 entries
      // allow up to 1050. It may never fall below.
      EXPECT_LE(result->stats.lnz, exact + exact / 20);
      EXPECT_GT(result->stats.supervariable_merges, 0u);
      collections += result->stats.ncmpa;
    }
  }
  EXPECT_GT(collections, 0u);
}

TEST(QuotientGraph, OrdersRowsThatTieManyBlocksLast) {
  // Each tying row stays below the dense threshold, yet meets an element of every block.
  const Index blocks = 150;
  const Index order = 40;
  const Index rows = 12;
  const SampleGraph graph = tied_blocks(blocks, order, rows, 4);
  for (const auto& result : {amd_order(graph.view()), amf_order(graph.view())}) {
    ASSERT_EQ(sorted(result->perm), identity(graph.n()));
    EXPECT_EQ(result->stats.ndense, static_cast<std::uint32_t>(rows));
    const Permutation last(result->perm.end() - rows, result->perm.end());
    // The blocks take the indices below 150 · 40 = 6000, so the tying rows are those from 6000 on.
    // Their order among themselves is left open.
    EXPECT_THAT(last, testing::Each(testing::Ge(blocks * order)));
    EXPECT_GE(result->stats.lnz, factor_nonzeros(graph, result->perm));
  }
}

TEST(QuotientGraph, EliminatesACliqueInOneStep) {
  const auto result = amd_order(cliques(1, 5).view());
  EXPECT_EQ(result->perm, identity(5));
  // After the first pivot the other four vertices are indistinguishable and leave together with
  // it.
  EXPECT_EQ(result->stats.mass_eliminations, 4u);
  EXPECT_EQ(result->stats.lnz, 4u + 3 + 2 + 1);
  // The pivots have 4, 3, 2 and 1 entries below them. Each adds k² here and k(k + 1)/2 to the
  // symmetric count.
  EXPECT_EQ(result->stats.nms_lu, 16u + 9 + 4 + 1);
  EXPECT_EQ(result->stats.nms_ldl, 10u + 6 + 3 + 1);
}

TEST(QuotientGraph, OrdersDenseVerticesLast) {
  // A centre of degree n − 1 passes the threshold 10·√n at n = 102.
  EXPECT_EQ(amd_order(star(101).view())->stats.ndense, 0u);
  // At n = 101 the degree 100 stays below 100.5, while at n = 102 the degree 101 just exceeds
  // 100.995.
  const auto result = amf_order(star(102).view());
  EXPECT_EQ(result->stats.ndense, 1u);
  // With the centre last, each of the 101 leaves contributes one entry and causes no fill.
  EXPECT_EQ(result->stats.lnz, 101u);
  EXPECT_EQ(result->perm.back(), 0);
  EXPECT_THAT(amd_order(star(5).view(), {.dense = -1})->perm, ElementsAre(1, 2, 3, 4, 0));
}

TEST(Dissection, BeatsMinimumDegreeOnABrickMesh) {
  const SampleGraph graph = brick_mesh(14);
  EXPECT_LT(factor_nonzeros(graph, metis_order(graph.view())->perm),
            factor_nonzeros(graph, amd_order(graph.view())->perm));
}

TEST(Dissection, LeavesSmallComponentsToMinimumDegree) {
  const SampleGraph small = grid(10, 12);
  // All three dissections must return this very permutation, which shows that they pass a graph of
  // 120 vertices on whole.
  const Permutation expected = *amd_order_default(small.view());
  EXPECT_EQ(metis_order(small.view())->perm, expected);
  EXPECT_EQ(kahip_order(small.view())->perm, expected);
  const auto compressed = scotch_order(small.view());
  EXPECT_EQ(compressed->perm, expected);
  EXPECT_EQ(compressed->stats.separator_vertices, 0u);

  const auto two = metis_order(cliques(2, 150).view());
  EXPECT_EQ(two->stats.components, 2u);
  EXPECT_EQ(two->stats.leaves, 2u);
  EXPECT_EQ(two->stats.levels, 0u);
  // Components are numbered one after the other, so the first half holds exactly the vertices of
  // the first clique.
  EXPECT_EQ(sorted({two->perm.begin(), two->perm.begin() + 150}), identity(150));
}

TEST(Dissection, NumbersTheSeparatorAfterBothSides) {
  const auto result = metis_order(path(300).view());
  ASSERT_EQ(result->stats.separator_vertices, 1u);
  EXPECT_EQ(result->stats.leaves, 2u);
  EXPECT_EQ(result->stats.fm_passes, 10 * (7 + result->stats.levels + 1));
  // The single separator vertex is numbered last. On a path its index is also its position.
  const Index separator = result->perm.back();
  const auto is_below = [&](Index v) { return v < separator; };
  // Compares with the side of the first vertex in the order, so either side may be numbered first.
  const auto on_first_side = [&](Index v) { return is_below(v) == is_below(result->perm[0]); };
  EXPECT_TRUE(std::is_partitioned(result->perm.begin(), result->perm.end() - 1, on_first_side));
  // Between 119 and 181, so neither side becomes much larger than the other.
  EXPECT_NEAR(separator, 150, 31);
}

TEST(Dissection, KeepsIndistinguishableVerticesTogether) {
  const auto result = scotch_order(with_blocks(grid(15, 15), 3).view());
  // Each of the 225 grid vertices stands for a block of three, of which two are merged away.
  EXPECT_EQ(result->stats.compressed_away, 2u * 225);
  EXPECT_GT(result->stats.separator_vertices, 0u);
  for (Index k = 0; k < 3 * 225; ++k) {
    // k − k % 3 is where the block starts: for k = 4 the entry must be one more than the entry at
    // 3.
    ASSERT_EQ(result->perm[k], result->perm[k - k % 3] + k % 3);
  }
  // Merging one pair of four vertices leaves 75 %, which is not worth it.
  const SampleGraph triangle_with_tail(4, {{0, 1}, {0, 2}, {1, 2}, {2, 3}});
  EXPECT_EQ(scotch_order(triangle_with_tail.view())->stats.compressed_away, 0u);
  // Vertices 0 and 1 have the same closed neighbourhood and merge. Three vertices of four are
  // 0.75, which passes a ratio of 0.8.
  EXPECT_EQ(
      scotch_order(triangle_with_tail.view(), {.compression_ratio = 0.8})->stats.compressed_away,
      1u);
}

TEST(Dissection, EliminatesPendantTreesJustBeforeTheirRoots) {
  // The whole graph is a tree here, so it is taken apart from the far leaves towards one root:
  // vertex 0 for the path, vertex 1 for the star.
  EXPECT_THAT(kahip_order(path(5).view())->perm, ElementsAre(4, 3, 2, 1, 0));
  EXPECT_THAT(kahip_order(star(5).view())->perm, ElementsAre(4, 3, 2, 0, 1));
  const SampleGraph triangle_with_tails(6, {{1, 2}, {2, 3}, {1, 3}, {0, 4}, {4, 1}, {5, 3}});
  // The tail 0, 4 comes directly before its root 1, and 5 directly before 3.
  EXPECT_THAT(kahip_order(triangle_with_tails.view())->perm, ElementsAre(0, 4, 1, 2, 5, 3));

  // One pendant vertex on a cycle is worth removing up to n = 100.
  for (const Index n : {100, 101}) {
    EdgeList edges = {{0, n - 1}};
    // Closes the cycle over vertices 0 to n − 2, while vertex n − 1 hangs from vertex 0.
    for (Index v = 0; v < n - 1; ++v) edges.emplace_back(v, (v + 1) % (n - 1));
    // One vertex of 100 is a full percent and is removed, leaving 99. One of 101 is less, so all
    // 101 remain.
    EXPECT_EQ(kahip_order(SampleGraph(n, edges).view())->stats.nd_vertices, n == 100 ? 99u : 101u);
  }
}

}  // namespace
}  // namespace orvex::ordering
