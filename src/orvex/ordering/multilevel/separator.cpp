/*
 * Turns a bisection into a vertex separator and then makes it lighter by local moves. Both
 * constructions relabel only boundary vertices and leave no edge between left and right. The
 * sweeps keep it so, because a vertex that leaves the separator pulls its neighbours on the far
 * side in.
 */
#include "orvex/ordering/multilevel/separator.h"

#include <algorithm>

#include "orvex/ordering/multilevel/max_flow.h"

namespace orvex::ordering {
namespace {

/// One sweep of `refine_separator`; true if it moved a vertex.
bool sweep_separator(const Graph& graph, Labels& labels, double limit) {
  LabelWeights sides = label_weights(graph, labels);
  bool moved = false;
  for (Index v = 0; v < graph.n(); ++v) {
    if (labels[v] != kSeparator) continue;
    const LabelWeights around = neighbour_weights(graph, labels, v);
    const Label side = around[kRight] <= around[kLeft] ? kLeft : kRight;
    const Label other = opposite(side);
    const Weight weight = graph.weights[v];
    // A vertex of weight 5 with neighbours of weight 4 left and 2 right goes left, and the
    // separator loses 5 and gains 2. Equal weights are refused, so each move makes the separator
    // strictly lighter.
    if (around[other] >= weight || std::max(sides[side] + weight, sides[other]) > limit) continue;
    labels[v] = side;
    for (const Edge& edge : graph.edges_of(v)) {
      if (labels[edge.to] == other) labels[edge.to] = kSeparator;
    }
    sides[side] += weight;
    sides[other] -= around[other];
    moved = true;
  }
  return moved;
}

}  // namespace

// A minimum vertex cover of a bipartite graph is a minimum cut of the network that feeds one unit
// to each left vertex and drains one from each right vertex (König's theorem).
void separator_from_cut(const Graph& graph, Labels& labels) {
  const std::vector<Index> boundary = boundary_vertices(graph, labels);
  const auto count = static_cast<Index>(boundary.size());
  const Index source = count;
  const Index sink = count + 1;
  std::vector<Index> node_of(graph.n());
  for (Index k = 0; k < count; ++k) node_of[boundary[k]] = k;

  std::vector<FlowEdge> network;
  for (Index k = 0; k < count; ++k) {
    if (labels[boundary[k]] == kRight) {
      network.push_back({k, sink, 1});
      continue;
    }
    network.push_back({source, k, 1});
    for (const Edge& edge : graph.edges_of(boundary[k])) {
      // The right end of a cut edge is itself on the boundary, so its node number is set. The
      // sources feed at most `count` units in all, so an edge of capacity `count + 1` is never
      // part of a minimum cut.
      if (labels[edge.to] == kRight) network.push_back({k, node_of[edge.to], count + 1});
    }
  }
  const FlowResult flow = max_flow(count + 2, network, source, sink);
  for (Index k = 0; k < count; ++k) {
    // A left vertex is in the cover if the source does not reach it, a right vertex if it does.
    // For one left vertex joined to two right ones, the single unit fills the left vertex's feed,
    // nothing is reached, and the left vertex alone is the separator.
    if (flow.source_side[k] == (labels[boundary[k]] == kRight)) labels[boundary[k]] = kSeparator;
  }
}

void separator_from_lighter_side(const Graph& graph, Labels& labels) {
  const LabelWeights sides = label_weights(graph, labels);
  // Each cut edge has one end on either side, so the boundary of one side covers them all. A tie
  // takes the left.
  const Label lighter = sides[kLeft] <= sides[kRight] ? kLeft : kRight;
  for (const Index v : boundary_vertices(graph, labels)) {
    if (labels[v] == lighter) labels[v] = kSeparator;
  }
}

void refine_separator(const Graph& graph, Labels& labels, Index passes, double imbalance) {
  const double limit = side_limit(graph, imbalance);
  for (Index pass = 0; pass < passes; ++pass) {
    // A sweep without a move leaves the labels as they were, so another would find nothing either.
    if (!sweep_separator(graph, labels, limit)) break;
  }
}

}  // namespace orvex::ordering
