/*
 * Shrinks a graph before it is ordered, by merging twins or by stripping trees, and maps an
 * ordering of the small graph back. Both reductions number the surviving vertices, build the
 * smaller graph and record which places of `sequence` belong to each of its vertices.
 * `expand_ordering` then replaces each vertex by its block.
 */
#include "orvex/ordering/dissection/reduction.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <utility>

#include "orvex/ordering/multilevel/rng.h"

namespace orvex::ordering {
namespace {

// A sum does not depend on the order of its terms, and each vertex adds itself, so adjacent twins
// `u` and `v` with a common neighbour `w` both sum over `u`, `v` and `w`. Unequal vertices may
// collide, hence the check by `are_twins`.
std::vector<std::uint64_t> closed_neighbourhood_hashes(const Graph& graph) {
  const auto scrambled = [](Index v) { return Rng(v).next_u64(); };
  std::vector<std::uint64_t> hashes(graph.n());
  for (Index v = 0; v < graph.n(); ++v) {
    hashes[v] = scrambled(v);
    for (const Edge& edge : graph.edges_of(v)) hashes[v] += scrambled(edge.to);
  }
  return hashes;
}

/// Whether two adjacent vertices weigh the same and have the same other neighbours.
bool are_twins(const Graph& graph, Index u, Index v) {
  if (graph.weights[u] != graph.weights[v] || graph.degree(u) != graph.degree(v)) return false;
  // Walks both ascending lists together and skips `u` and `v` themselves. For `u` = 1 with {0, 2,
  // 5} and `v` = 2 with {0, 1, 5}, it compares 0 with 0 and 5 with 5. Equal degrees keep `other`
  // inside its list.
  auto other = graph.edges_of(v).begin();
  for (const Edge& edge : graph.edges_of(u)) {
    if (edge.to == v) continue;
    if (other->to == u) ++other;
    if (other++->to != edge.to) return false;
  }
  return true;
}

void sort_neighbours(Graph& graph) {
  for (Index v = 0; v < graph.n(); ++v) {
    std::sort(graph.edges.begin() + graph.starts[v], graph.edges.begin() + graph.starts[v + 1],
              [](const Edge& a, const Edge& b) { return a.to < b.to; });
  }
}

/// The vertices of the pendant trees, in the order of their removal.
struct PendantVertices {
  std::vector<Index> removed;
  std::vector<Index> anchor;  ///< A removed vertex's last neighbour; `kNone` for the others.
};

/// Starts from the highest leaf, and follows each branch for as long as it leaves new leaves.
PendantVertices find_pendant_vertices(const Graph& graph) {
  PendantVertices pendant{{}, std::vector<Index>(graph.n(), kNone)};
  std::vector<Index> degree(graph.n());
  for (Index v = 0; v < graph.n(); ++v) degree[v] = graph.degree(v);
  const auto remains = [&](const Edge& edge) { return pendant.anchor[edge.to] == kNone; };
  for (Index leaf = graph.n() - 1; leaf >= 0; --leaf) {
    for (Index v = leaf; degree[v] == 1; v = pendant.anchor[v]) {
      const std::span<const Edge> edges = graph.edges_of(v);
      // A degree of one means that exactly one neighbour remains, so the search finds it.
      pendant.anchor[v] = std::find_if(edges.begin(), edges.end(), remains)->to;
      pendant.removed.push_back(v);
      degree[v] = 0;
      // In the path 0-1-2, removing 2 makes 1 a leaf, and removing 1 leaves 0 with degree zero. So
      // a component that is a tree keeps one vertex.
      --degree[pendant.anchor[v]];
    }
  }
  return pendant;
}

}  // namespace

Permutation ReducedGraph::expand_ordering(std::span<const Index> perm) const {
  Permutation expanded;
  expanded.reserve(sequence.size());
  for (const Index v : perm) {
    // With `sequence` {2, 0, 1}, blocks {0, 2} and {1}, and `perm` {1, 0}, the result is {0, 2,
    // 1}.
    for (const Index place : blocks[v]) expanded.push_back(sequence[place]);
  }
  return expanded;
}

std::optional<ReducedGraph> compress_graph(const Graph& graph, double ratio) {
  const std::vector<std::uint64_t> hashes = closed_neighbourhood_hashes(graph);
  std::vector<Index> supervertex(graph.n(), kNone);
  Index count = 0;
  for (Index v = 0; v < graph.n(); ++v) {
    if (supervertex[v] != kNone) continue;
    supervertex[v] = count++;
    for (const Edge& edge : graph.edges_of(v)) {
      // Looking at neighbours is enough, since equal closed neighbourhoods make vertices adjacent.
      // Being twins is transitive, so a twin of `v` cannot already belong to another supervertex.
      if (hashes[edge.to] == hashes[v] && are_twins(graph, v, edge.to)) {
        supervertex[edge.to] = supervertex[v];
      }
    }
  }
  if (graph.n() == 0 || static_cast<double>(count) / graph.n() >= ratio) return std::nullopt;

  Groups members(supervertex, count);
  Graph compressed = contract(graph, supervertex, members);
  // `dissect` needs ascending neighbours.
  sort_neighbours(compressed);
  std::vector<Index> sequence(graph.n());
  std::iota(sequence.begin(), sequence.end(), 0);
  return ReducedGraph{std::move(compressed), std::move(members), std::move(sequence)};
}

std::optional<ReducedGraph> strip_pendant_trees(const Graph& graph, double ratio) {
  PendantVertices pendant = find_pendant_vertices(graph);
  if (static_cast<double>(graph.n() - std::ssize(pendant.removed)) > ratio * graph.n()) {
    return std::nullopt;
  }
  std::vector<Index> survivors;
  std::vector<Index> root(graph.n(), kNone);
  for (Index v = 0; v < graph.n(); ++v) {
    if (pendant.anchor[v] != kNone) continue;
    root[v] = static_cast<Index>(survivors.size());
    survivors.push_back(v);
  }
  Graph core = induced_subgraph(graph, survivors, root);

  // An anchor outlasts the vertices that hang from it, so going backward finds its root set.
  for (auto v = pendant.removed.rbegin(); v != pendant.removed.rend(); ++v) {
    root[*v] = root[pendant.anchor[*v]];
  }
  // Removed vertices come before all survivors, so that in each block the tree precedes the vertex
  // it hung from. The path 0-1-2 gives the sequence {2, 1, 0}, all in the block of 0.
  std::vector<Index> sequence = std::move(pendant.removed);
  sequence.insert(sequence.end(), survivors.begin(), survivors.end());
  std::vector<Index> block_of(graph.n());
  for (Index place = 0; place < graph.n(); ++place) block_of[place] = root[sequence[place]];
  Groups blocks(block_of, core.n());
  return ReducedGraph{std::move(core), std::move(blocks), std::move(sequence)};
}

}  // namespace orvex::ordering
