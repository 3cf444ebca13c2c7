#pragma once

#include <optional>
#include <vector>

#include "orvex/ordering/multilevel/graph.h"

namespace orvex::ordering {

/// A smaller graph to order in place of a given one. Each of its vertices stands for a block of
/// the given graph's vertices, which are eliminated one after another.
struct ReducedGraph {
  Graph graph;
  Groups blocks;                ///< For each vertex of `graph`, its places in `sequence`.
  std::vector<Index> sequence;  ///< The given graph's vertices.

  /// Turns an ordering of `graph` into one of the given graph.
  [[nodiscard]] Permutation expand_ordering(std::span<const Index> perm) const;
};

/// Merges the vertices whose closed neighbourhoods are equal, in a graph with ascending neighbours.
/// Nothing unless less than the share `ratio` of the vertices is left.
[[nodiscard]] std::optional<ReducedGraph> compress_graph(const Graph& graph, double ratio);

/// Removes vertices of degree one until none is left. A removed tree is eliminated, leaves first
/// and without fill, just before the vertex that it hung from. Nothing if more than the share
/// `ratio` of the vertices is left.
[[nodiscard]] std::optional<ReducedGraph> strip_pendant_trees(const Graph& graph, double ratio);

}  // namespace orvex::ordering
