/*
 * Builds graphs in one compressed layout, from a sparsity pattern, from a subset of vertices or by
 * merging groups. Each builder appends the edges of one vertex and then closes it with
 * `finish_vertex`, so vertices must be completed strictly in the order of their new numbers.
 */
#include "orvex/ordering/multilevel/graph.h"

#include <numeric>

namespace orvex::ordering {

Weight Graph::total_weight() const { return std::reduce(weights.begin(), weights.end()); }

void Graph::reserve(std::size_t vertex_count, std::size_t edge_count) {
  starts.reserve(vertex_count + 1);
  weights.reserve(vertex_count);
  edges.reserve(edge_count);
}

Graph graph_from_pattern(const CscPatternView& pattern) {
  Graph graph;
  graph.reserve(pattern.n(), pattern.row_idx().size());
  for (Index v = 0; v < pattern.n(); ++v) {
    pattern.for_each_neighbour(v, [&](Index u) { graph.edges.push_back({u, 1}); });
    graph.finish_vertex(1);
  }
  return graph;
}

Graph induced_subgraph(const Graph& graph, std::span<const Index> vertices,
                       std::span<const Index> local) {
  // An upper bound, since edges that leave the subset are dropped below.
  std::size_t most_edges = 0;
  for (const Index v : vertices) most_edges += graph.degree(v);
  Graph subgraph;
  subgraph.reserve(vertices.size(), most_edges);
  for (const Index v : vertices) {
    for (const Edge& edge : graph.edges_of(v)) {
      if (local[edge.to] != kNone) subgraph.edges.push_back({local[edge.to], edge.weight});
    }
    subgraph.finish_vertex(graph.weights[v]);
  }
  return subgraph;
}

Graph contract(const Graph& graph, std::span<const Index> group_of, const Groups& groups) {
  Graph coarse;
  coarse.reserve(groups.size(), graph.edges.size());
  // Where the last edge to each group was stored; it is the current vertex's from its start on.
  std::vector<Index> last_edge_to(groups.size(), kNone);
  for (Index group = 0; group < groups.size(); ++group) {
    // Positions from here on belong to the group being built, so older entries of `last_edge_to`
    // need no reset between groups. The test below relies on `kNone` being less than any start.
    const Index start = coarse.starts.back();
    const std::span<const Index> members = groups[group];
    Weight weight = 0;
    for (auto member = members.rbegin(); member != members.rend(); ++member) {
      weight += graph.weights[*member];
      for (const Edge& edge : graph.edges_of(*member)) {
        const Index other = group_of[edge.to];
        // Edges inside a group would become loops.
        if (other == group) continue;
        if (last_edge_to[other] >= start) {
          // If vertices 0 and 1 form a group and reach vertex 2 by edges of weight 1 and 2, vertex
          // 1 stores an edge of weight 2 and vertex 0 raises it to 3.
          coarse.edges[last_edge_to[other]].weight += edge.weight;
        } else {
          last_edge_to[other] = static_cast<Index>(coarse.edges.size());
          coarse.edges.push_back({other, edge.weight});
        }
      }
    }
    coarse.finish_vertex(weight);
  }
  return coarse;
}

}  // namespace orvex::ordering
