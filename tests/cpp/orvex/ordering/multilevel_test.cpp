/*
 * Tests graph bisection stage by stage on small samples: coarsening, growing a first side,
 * refining a cut by moves or by flow, and turning a cut into a vertex separator. Labels gives each
 * vertex its side and the refiners rewrite it in place, so the tests read results back through
 * edge_cut and label_weights. Max flow and the separator cover are compared with an exhaustive
 * search on tiny inputs. The Rng objects start from fixed seeds, so a failure can be repeated.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <limits>

#include "orvex/ordering/multilevel/coarsening.h"
#include "orvex/ordering/multilevel/cut_refinement.h"
#include "orvex/ordering/multilevel/flow_refinement.h"
#include "orvex/ordering/multilevel/growing.h"
#include "orvex/ordering/multilevel/max_flow.h"
#include "orvex/ordering/multilevel/separator.h"
#include "orvex/ordering/multilevel/separator_refinement.h"
#include "support/graph_samples.h"

namespace orvex::ordering {
namespace {

using namespace samples;
using testing::ElementsAre;

Graph graph_of(const SampleGraph& sample) { return graph_from_pattern(sample.view()); }

Labels random_sides(Index n, Rng& rng) {
  Labels labels(n);
  for (Label& label : labels) label = rng.below(2) == 0 ? kLeft : kRight;
  return labels;
}

// Looks only from the left vertices: an edge between the sides has a left end, so it is found from
// there. Separator vertices may touch both sides.
bool separates(const Graph& graph, const Labels& labels) {
  for (Index v = 0; v < graph.n(); ++v) {
    if (labels[v] == kLeft && neighbour_weights(graph, labels, v)[kRight] > 0) return false;
  }
  return true;
}

/// A 20 × 10 grid cut after `columns` columns, and one later in every other row.
Labels ragged_cut(Index columns) {
  Labels labels(200);
  // With 10 columns, even rows keep 10 vertices on the left and odd rows 11, which makes 105 in
  // all. The cut is 10 edges along the rows plus 9 between neighbouring rows, so 19.
  for (Index v = 0; v < 200; ++v) labels[v] = v % 20 < columns + v / 20 % 2 ? kLeft : kRight;
  return labels;
}

TEST(Rng, FollowsThePublishedSequence) {
  // The second and third outputs of SplitMix64 from state 0: seeding takes one step.
  Rng rng(0);
  EXPECT_EQ(rng.next_u64(), 0x6E789E6AA1B965F4u);
  EXPECT_EQ(rng.next_u64(), 0x06C45D188009454Fu);
}

TEST(Coarsening, KeepsTheWeightsAndCutOfEveryBisection) {
  const Graph graph = graph_of(random_graph(500, 1500, 1));
  Rng rng(1);
  std::uint32_t two_hop_passes = 0;
  const std::vector<CoarseLevel> levels = coarsen_graph(graph, 0.85, 50, rng, two_hop_passes);
  ASSERT_GE(levels.size(), 4u);
  const Graph* fine = &graph;
  for (const CoarseLevel& level : levels) {
    const Labels coarse_labels = random_sides(level.graph.n(), rng);
    Labels labels;
    // cmap gives the coarse vertex of each fine one, so this carries the coarse sides down one
    // level. Merged vertices share a side, hence neither the cut nor the side weights may change.
    for (const Index coarse : level.cmap) labels.push_back(coarse_labels[coarse]);
    EXPECT_EQ(edge_cut(level.graph, coarse_labels), edge_cut(*fine, labels));
    EXPECT_EQ(label_weights(level.graph, coarse_labels), label_weights(*fine, labels));
    // Each level was built from the one before it, so the next comparison must use this graph as
    // the finer one.
    fine = &level.graph;
  }
}

TEST(Coarsening, PairsTheLeavesOfAStarThroughItsCentre) {
  Rng rng(1);
  std::uint32_t two_hop_passes = 0;
  const CoarseLevel level = coarsen_once(graph_of(star(10)), 0.85, rng, two_hop_passes);
  // The centre can pair with one leaf only. The other eight have no free neighbour left and pair
  // up through the centre they share, which gives five vertices of weight 2.
  EXPECT_THAT(level.graph.weights, ElementsAre(2, 2, 2, 2, 2));
  EXPECT_EQ(two_hop_passes, 1u);
  // Without edges there is neither a neighbour nor a shared centre to pair through, so no level is
  // produced.
  EXPECT_TRUE(coarsen_graph(graph_of(diagonal(10)), 0.85, 2, rng, two_hop_passes).empty());
}

TEST(Growing, StopsAtTheTargetWithAConnectedSide) {
  const Graph graph = graph_of(path(50));
  Rng rng(3);
  for (const auto grow : {grow_bfs, grow_greedy}) {
    const Labels labels = grow(graph, rng, 20);
    EXPECT_EQ(label_weights(graph, labels)[kLeft], 20);
    // A connected part of a path is an interval, which cuts one edge if it touches an end and two
    // otherwise.
    EXPECT_LE(edge_cut(graph, labels), 2);
  }
}

TEST(CutRefinement, StraightensARaggedCut) {
  const Graph graph = graph_of(grid(20, 10));
  for (const Movable movable : {Movable::All, Movable::Halo}) {
    Labels labels = ragged_cut(10);
    EXPECT_EQ(fm_refine(graph, labels, 10, 0.2, movable), 10);
    EXPECT_EQ(edge_cut(graph, labels), 10);
    // An imbalance of 0.2 lets the heavier side hold 1.2 × 100 of the 200 vertices.
    EXPECT_LE(label_weights(graph, labels).heavier_side(), 120);
  }
}

TEST(CutRefinement, MovesOnlyNearTheBoundaryWhenAskedTo) {
  const Graph graph = graph_of(path(10));
  Labels labels(10, kRight);
  fm_refine(graph, labels, 10, 0.2, Movable::Halo);
  // With every vertex on the right there is no boundary, so a pass limited to its surroundings has
  // nothing to move. The same labels then serve as the start for Movable::All.
  EXPECT_EQ(labels, Labels(10, kRight));
  EXPECT_EQ(fm_refine(graph, labels, 10, 0.2, Movable::All), 1);
  // Half of 10 vertices is 5, and 1.2 × 5 allows 6.
  EXPECT_EQ(label_weights(graph, labels).heavier_side(), 6);
}

TEST(FlowRefinement, TakesTheFirstBalancedMinimumCut) {
  const Graph graph = graph_of(grid(20, 10));
  // The straight cuts in the corridor leave from one column less to two more on the left.
  const struct {
    Index columns;
    double imbalance;
    Weight cut;
    Weight left_weight;
  } cases[] = {{10, 0.2, 10, 90}, {8, 0.2, 10, 100}, {10, 0.05, 19, 105}};
  // From 8 columns the outermost straight cuts leave 70 or 100 on the left. The first puts 130 on
  // the right, above 1.2 × 100, so 100 is expected. With 0.05 the limit is 105: leaving 90 or 120
  // on the left breaks it, and the ragged cut of 19 stays.
  for (const auto& c : cases) {
    Labels labels = ragged_cut(c.columns);
    refine_by_flow(graph, labels, 2, c.imbalance);
    EXPECT_EQ(edge_cut(graph, labels), c.cut);
    EXPECT_EQ(label_weights(graph, labels)[kLeft], c.left_weight);
  }
}

TEST(MaxFlow, FindsTheExtremeMinimumCutsOfSmallNetworks) {
  constexpr Index kNodes = 8;
  Rng rng(5);
  for (int trial = 0; trial < 50; ++trial) {
    std::vector<FlowEdge> edges(18);
    for (FlowEdge& edge : edges) {
      edge = {rng.below(kNodes), rng.below(kNodes), rng.below(4), rng.below(2)};
    }
    // Every set of nodes with the source 0 and without the sink, which is the last.
    std::int64_t least = std::numeric_limits<std::int64_t>::max();
    unsigned in_all = 0;
    unsigned in_any = 0;
    // Bit v stands for node v. Odd numbers below 128 contain node 0 and leave out node 7.
    for (unsigned set = 1; set < 1u << (kNodes - 1); set += 2) {
      std::int64_t cut = 0;
      for (const FlowEdge& edge : edges) {
        const bool from = set >> edge.from & 1;
        // An edge counts in the direction that leaves the set: its capacity if it starts inside,
        // its reverse capacity if it ends inside. Edges with both ends on one side, loops
        // included, add nothing.
        if (from != (set >> edge.to & 1)) cut += from ? edge.capacity : edge.reverse_capacity;
      }
      if (cut > least) continue;
      // A smaller cut restarts both masks, and an equal one narrows the intersection and widens
      // the union. Minimum cuts are closed under both operations, so the masks end as the smallest
      // and largest source sets.
      in_all = cut < least ? set : in_all & set;
      in_any = cut < least ? set : in_any | set;
      least = cut;
    }
    const FlowResult result = max_flow(kNodes, edges, 0, kNodes - 1);
    EXPECT_EQ(result.flow, least);
    for (Index v = 0; v < kNodes; ++v) {
      EXPECT_EQ(result.source_side[v], in_all >> v & 1);
      // The sink side is the complement of the largest source set, hence the inequality.
      EXPECT_NE(result.sink_side[v], in_any >> v & 1);
    }
  }
}

TEST(Separator, IsASmallestCoverOfTheCut) {
  constexpr Index kVertices = 10;
  Rng rng(7);
  for (unsigned trial = 0; trial < 20; ++trial) {
    const Graph graph = graph_of(random_graph(kVertices, 16, trial));
    Labels labels = random_sides(kVertices, rng);
    // Covering all ten vertices always separates, so this is a valid bound to start from.
    int smallest = kVertices;
    for (unsigned set = 0; set < 1u << kVertices; ++set) {
      if (std::popcount(set) >= smallest) continue;
      Labels covered = labels;
      for (Index v = 0; v < kVertices; ++v) {
        // Any vertex may join the cover, also one away from the cut, so the minimum is taken over
        // all 1024 sets.
        if (set >> v & 1) covered[v] = kSeparator;
      }
      if (separates(graph, covered)) smallest = std::popcount(set);
    }
    separator_from_cut(graph, labels);
    EXPECT_TRUE(separates(graph, labels));
    EXPECT_EQ(label_weights(graph, labels)[kSeparator], smallest);
  }
}

TEST(Separator, PrefersTheLeftSideOnATie) {
  for (const auto make_separator : {separator_from_cut, separator_from_lighter_side}) {
    Labels labels = {kLeft, kLeft, kRight, kRight};
    make_separator(graph_of(path(4)), labels);
    // The only cut edge joins vertices 1 and 2, and both sides weigh 2. Either end would do, so
    // the result shows the tie rule.
    EXPECT_THAT(labels, ElementsAre(kLeft, kSeparator, kRight, kRight));
  }
}

TEST(SeparatorRefinement, ThinsASeparatorWithinTheBalanceLimit) {
  const Graph graph = graph_of(grid(21, 10));
  Labels thick(graph.n());
  for (Index v = 0; v < graph.n(); ++v) {
    // Three columns form the separator, between 90 vertices on each side. One column of 10 is
    // enough.
    thick[v] = v % 21 < 9 ? kLeft : v % 21 < 12 ? kSeparator : kRight;
  }
  Labels swept = thick;
  refine_separator(graph, swept, 10, 0.05);
  Labels moved = thick;
  vertex_fm_refine(graph, moved, 10, 0.05, 200);
  for (const Labels& labels : {swept, moved}) {
    EXPECT_TRUE(separates(graph, labels));
    EXPECT_EQ(label_weights(graph, labels)[kSeparator], 10);
    // A one-column separator leaves 200 vertices for the sides, so even a split of 90 and 110
    // fits.
    EXPECT_LE(label_weights(graph, labels).heavier_side(), 111);
  }

  // No move helps now, so the uphill moves that a pass tries must all be undone.
  const Labels best = moved;
  vertex_fm_refine(graph, moved, 10, 0.05, 200);
  EXPECT_EQ(moved, best);
}

}  // namespace
}  // namespace orvex::ordering
