#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "orvex/ordering/multilevel/groups.h"
#include "orvex/ordering/ordering.h"

namespace orvex::ordering {

/// A weight counts vertices or edges of the input pattern, so no sum of weights can overflow.
using Weight = std::int32_t;

struct Edge {
  Index to;
  Weight weight;
};

/// An undirected weighted graph without loops. Each edge is stored at both of its ends.
struct Graph {
  std::vector<Index> starts = {0};
  std::vector<Edge> edges;
  std::vector<Weight> weights;

  [[nodiscard]] Index n() const { return static_cast<Index>(weights.size()); }
  [[nodiscard]] Index degree(Index v) const { return starts[v + 1] - starts[v]; }

  [[nodiscard]] std::span<const Edge> edges_of(Index v) const {
    return {edges.data() + starts[v], edges.data() + starts[v + 1]};
  }

  [[nodiscard]] Weight total_weight() const;

  void reserve(std::size_t vertex_count, std::size_t edge_count);

  /// Adds the vertex that owns the edges appended since the last one was added.
  void finish_vertex(Weight weight) {
    starts.push_back(static_cast<Index>(edges.size()));
    weights.push_back(weight);
  }
};

/// The graph of a pattern, with unit weights and ascending neighbours.
[[nodiscard]] Graph graph_from_pattern(const CscPatternView& pattern);

/// The graph on `vertices`, in that order. `local` gives their new numbers, and `kNone` for each of
/// their other neighbours.
[[nodiscard]] Graph induced_subgraph(const Graph& graph, std::span<const Index> vertices,
                                     std::span<const Index> local);

/// The graph in which each group is one vertex and parallel edges are summed.
[[nodiscard]] Graph contract(const Graph& graph, std::span<const Index> group_of,
                             const Groups& groups);

}  // namespace orvex::ordering
