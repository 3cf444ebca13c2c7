/*
 * Grows a left side out of an all-right labelling, starting from one random vertex, so the graph
 * must not be empty. Both methods stop early if the start's component runs out, and the last
 * vertex may carry the weight past the target.
 */
#include "orvex/ordering/multilevel/growing.h"

#include <algorithm>
#include <utility>

namespace orvex::ordering {

Labels grow_bfs(const Graph& graph, Rng& rng, Weight target) {
  Labels labels(graph.n(), kRight);
  std::vector<bool> seen(graph.n());
  std::vector<Index> queue = {rng.below(graph.n())};
  seen[queue.front()] = true;
  Weight grown = 0;
  for (std::size_t next = 0; next < queue.size() && grown < target; ++next) {
    const Index v = queue[next];
    labels[v] = kLeft;
    grown += graph.weights[v];
    for (const Edge& edge : graph.edges_of(v)) {
      // Marking on entry to the queue keeps a vertex from being queued twice.
      if (!seen[edge.to]) queue.push_back(edge.to);
      seen[edge.to] = true;
    }
  }
  return labels;
}

Labels grow_greedy(const Graph& graph, Rng& rng, Weight target) {
  Labels labels(graph.n(), kRight);
  std::vector<Weight> gain(graph.n());
  for (Index v = 0; v < graph.n(); ++v) {
    // The gain is the drop in the cut if the vertex goes left. With edges of weight 3 and 2 it
    // starts at -5, and once the neighbour behind the 3 is left it is +1.
    for (const Edge& edge : graph.edges_of(v)) gain[v] -= edge.weight;
  }
  std::vector<bool> seen(graph.n());
  std::vector<Index> frontier = {rng.below(graph.n())};
  Weight grown = 0;
  do {
    const auto best = std::max_element(frontier.begin(), frontier.end(),
                                       [&](Index u, Index v) { return gain[u] < gain[v]; });
    const Index v = std::exchange(*best, frontier.back());
    frontier.pop_back();
    labels[v] = kLeft;
    grown += graph.weights[v];
    for (const Edge& edge : graph.edges_of(v)) {
      // This also keeps out the start vertex, which was never marked as seen.
      if (labels[edge.to] == kLeft) continue;
      gain[edge.to] += 2 * edge.weight;
      if (!seen[edge.to]) frontier.push_back(edge.to);
      seen[edge.to] = true;
    }
  } while (grown < target && !frontier.empty());
  return labels;
}

}  // namespace orvex::ordering
