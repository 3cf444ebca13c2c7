/*
 * Measures a labelling by scanning the graph afresh on each call, with nothing cached between
 * calls.
 */
#include "orvex/ordering/multilevel/labels.h"

#include <cmath>

namespace orvex::ordering {

LabelWeights label_weights(const Graph& graph, const Labels& labels) {
  LabelWeights weights{};
  for (Index v = 0; v < graph.n(); ++v) weights[labels[v]] += graph.weights[v];
  return weights;
}

LabelWeights neighbour_weights(const Graph& graph, const Labels& labels, Index v) {
  LabelWeights weights{};
  // Sums the weights of the neighbouring vertices, not of the edges that lead to them.
  for (const Edge& edge : graph.edges_of(v)) weights[labels[edge.to]] += graph.weights[edge.to];
  return weights;
}

double side_limit(const Graph& graph, double imbalance) {
  // Rounding up lets an odd total be split: a weight of 7 without imbalance allows 4 on a side.
  return std::ceil((1 + imbalance) * graph.total_weight() / 2);
}

Weight edge_cut(const Graph& graph, const Labels& labels) {
  Weight both_ends = 0;
  for (Index v = 0; v < graph.n(); ++v) {
    for (const Edge& edge : graph.edges_of(v)) {
      if (labels[edge.to] != labels[v]) both_ends += edge.weight;
    }
  }
  // Every edge is stored at both ends, so it was added twice.
  return both_ends / 2;
}

std::vector<Index> boundary_vertices(const Graph& graph, const Labels& labels) {
  std::vector<Index> boundary;
  for (Index v = 0; v < graph.n(); ++v) {
    // The test holds at both ends of a cut edge, so vertices from both sides are listed.
    const auto is_cut = [&](const Edge& edge) { return labels[edge.to] != labels[v]; };
    const std::span<const Edge> edges = graph.edges_of(v);
    if (std::any_of(edges.begin(), edges.end(), is_cut)) boundary.push_back(v);
  }
  return boundary;
}

}  // namespace orvex::ordering
