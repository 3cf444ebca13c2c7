/*
 * Builds ever smaller graphs by pairing vertices and contracting the pairs. Each round matches
 * along heavy edges, falls back to pairing vertices with a common neighbour if too few were
 * matched, and numbers the pairs to form the coarse vertices. `coarsen_graph` repeats this until
 * the graph is small enough or hardly shrinks.
 */
#include "orvex/ordering/multilevel/coarsening.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace orvex::ordering {
namespace {

/// By ascending degree, and at random among equal degrees.
std::vector<Index> visit_order(const Graph& graph, Rng& rng) {
  std::vector<Index> shuffled(graph.n());
  std::iota(shuffled.begin(), shuffled.end(), 0);
  for (Index m = graph.n(); m > 1; --m) std::swap(shuffled[m - 1], shuffled[rng.below(m)]);

  std::vector<Index> order(graph.n());
  Index largest_degree = 0;
  for (Index k = 0; k < graph.n(); ++k) {
    // `order` holds the degrees for now, as keys for the grouping, and is overwritten with the
    // vertices below.
    order[k] = graph.degree(shuffled[k]);
    largest_degree = std::max(largest_degree, order[k]);
  }
  const Groups by_degree(order, largest_degree + 1);
  for (Index k = 0; k < graph.n(); ++k) order[k] = shuffled[by_degree.all()[k]];
  return order;
}

/// Pairs of vertices, numbered; a vertex left alone is its own mate.
struct Matching {
  std::vector<Index> mate;
  std::vector<Index> number;
  Index count = 0;

  explicit Matching(Index n) : mate(n, kNone), number(n) {}

  void pair(Index u, Index v) {
    mate[u] = v;
    mate[v] = u;
  }

  // A vertex that is its own mate takes one number, just as a pair does.
  void give_next_number(Index u) { number[u] = number[mate[u]] = count++; }
};

Matching match_heavy_edges(const Graph& graph, Rng& rng) {
  Matching matching(graph.n());
  for (const Index u : visit_order(graph, rng)) {
    if (matching.mate[u] != kNone) continue;
    // Starting from `u` itself means that a vertex without a free neighbour is paired with itself.
    Edge best{u, 0};
    for (const Edge& edge : graph.edges_of(u)) {
      if (matching.mate[edge.to] != kNone) continue;
      if (edge.weight > best.weight || (edge.weight == best.weight && edge.to < best.to)) {
        best = edge;
      }
    }
    matching.pair(u, best.to);
    matching.give_next_number(u);
  }
  return matching;
}

void match_two_hops(const Graph& graph, Matching& matching) {
  // A neighbour that one search passes over is useless to later ones, so each list is read once.
  std::vector<Index> unread(graph.starts.begin(), graph.starts.end() - 1);
  const auto find_partner = [&](Index u) {
    for (const Edge& first_hop : graph.edges_of(u)) {
      while (unread[first_hop.to] < graph.starts[first_hop.to + 1]) {
        const Index w = graph.edges[unread[first_hop.to]++].to;
        if (w != u && matching.mate[w] == w) return w;
      }
    }
    return u;
  };
  // New pairs make the earlier numbers obsolete, so numbering starts again from zero.
  matching.count = 0;
  for (Index u = 0; u < graph.n(); ++u) {
    if (matching.mate[u] == u) matching.pair(u, find_partner(u));
    // A pair is numbered at its lower vertex: 2 and 5 get their number at 2 and are skipped at 5.
    // A vertex left alone has used up its neighbours' lists, so no later vertex can pick it.
    if (matching.mate[u] >= u) matching.give_next_number(u);
  }
}

}  // namespace

CoarseLevel coarsen_once(const Graph& graph, double match_ratio, Rng& rng,
                         std::uint32_t& two_hop_passes) {
  constexpr Index kFewestForTwoHops = 4;
  Matching matching = match_heavy_edges(graph, rng);
  // If 10 vertices give 9 groups, the share 0.9 exceeds a `match_ratio` of 0.85 and the second
  // matching runs.
  if (graph.n() >= kFewestForTwoHops &&
      static_cast<double>(matching.count) / graph.n() > match_ratio) {
    ++two_hop_passes;
    match_two_hops(graph, matching);
  }
  // Braced initialisers are evaluated from left to right, so `contract` reads the numbers before
  // they are moved.
  return {contract(graph, matching.number, Groups(matching.number, matching.count)),
          std::move(matching.number)};
}

std::vector<CoarseLevel> coarsen_graph(const Graph& graph, double match_ratio, Index coarsen_to,
                                       Rng& rng, std::uint32_t& two_hop_passes) {
  constexpr double kStalledRatio = 0.95;
  std::vector<CoarseLevel> levels;
  for (Index n = graph.n(); n > coarsen_to; n = levels.back().graph.n()) {
    // This reference may point into `levels`, so it must not be used after the `push_back`.
    const Graph& finer = levels.empty() ? graph : levels.back().graph;
    CoarseLevel level = coarsen_once(finer, match_ratio, rng, two_hop_passes);
    if (level.graph.n() == n) break;
    levels.push_back(std::move(level));
    // A weak step is kept but is the last: 1000 vertices reduced to 960 stay above the limit of
    // 950.
    if (levels.back().graph.n() > kStalledRatio * n) break;
  }
  return levels;
}

}  // namespace orvex::ordering
