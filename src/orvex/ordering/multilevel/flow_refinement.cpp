#include "orvex/ordering/multilevel/flow_refinement.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "orvex/ordering/multilevel/max_flow.h"

namespace orvex::ordering {
namespace {

/// The vertices near a cut. The k-th of them is node k of the flow network.
struct Corridor {
  std::vector<Index> vertices;
  std::vector<Index> depth;    ///< Each node's distance from the boundary.
  std::vector<Index> node_of;  ///< For each vertex of the graph; `kNone` outside.

  [[nodiscard]] Index size() const { return static_cast<Index>(vertices.size()); }
  [[nodiscard]] Index source() const { return size(); }
  [[nodiscard]] Index sink() const { return size() + 1; }

  void add(Index v, Index distance) {
    node_of[v] = size();
    vertices.push_back(v);
    depth.push_back(distance);
  }
};

Corridor find_corridor(const Graph& graph, const Labels& labels, Index radius) {
  Corridor corridor{{}, {}, std::vector<Index>(graph.n(), kNone)};
  for (const Index v : boundary_vertices(graph, labels)) corridor.add(v, 0);
  for (Index k = 0; k < corridor.size() && corridor.depth[k] < radius; ++k) {
    for (const Edge& edge : graph.edges_of(corridor.vertices[k])) {
      if (corridor.node_of[edge.to] == kNone) corridor.add(edge.to, corridor.depth[k] + 1);
    }
  }
  return corridor;
}

/// The corridor's edges, with its outermost layers tied to the source and the sink.
std::vector<FlowEdge> corridor_network(const Graph& graph, const Labels& labels,
                                       const Corridor& corridor) {
  std::vector<FlowEdge> network;
  std::int64_t uncuttable = 1;
  std::array<Index, 2> outermost = {0, 0};
  for (Index k = 0; k < corridor.size(); ++k) {
    outermost[labels[corridor.vertices[k]]] = corridor.depth[k];
    for (const Edge& edge : graph.edges_of(corridor.vertices[k])) {
      if (corridor.node_of[edge.to] < k) continue;
      network.push_back({k, corridor.node_of[edge.to], edge.weight, edge.weight});
      uncuttable += edge.weight;
    }
  }
  for (Index k = 0; k < corridor.size(); ++k) {
    const Label side = labels[corridor.vertices[k]];
    if (corridor.depth[k] != outermost[side]) continue;
    network.push_back(side == kLeft ? FlowEdge{corridor.source(), k, uncuttable}
                                    : FlowEdge{k, corridor.sink(), uncuttable});
  }
  return network;
}

/// The labels with the chosen nodes on `side` and the rest of the corridor opposite.
Labels recut(Labels labels, const Corridor& corridor, const std::vector<bool>& chosen, Label side) {
  for (Index k = 0; k < corridor.size(); ++k) {
    labels[corridor.vertices[k]] = chosen[k] ? side : opposite(side);
  }
  return labels;
}

}  // namespace

void refine_by_flow(const Graph& graph, Labels& labels, Index radius, double imbalance) {
  const Corridor corridor = find_corridor(graph, labels, radius);
  const FlowResult flow = max_flow(corridor.size() + 2, corridor_network(graph, labels, corridor),
                                   corridor.source(), corridor.sink());
  // No edge that leaves the corridor is cut, so both extreme cuts weigh what the flow does.
  if (flow.flow >= edge_cut(graph, labels)) return;

  const double limit = std::floor((1 + imbalance) * std::ceil(graph.total_weight() / 2.0));
  for (const Label side : {kLeft, kRight}) {
    Labels candidate =
        recut(labels, corridor, side == kLeft ? flow.source_side : flow.sink_side, side);
    if (label_weights(graph, candidate).heavier_side() <= limit) {
      labels = std::move(candidate);
      return;
    }
  }
}

}  // namespace orvex::ordering
