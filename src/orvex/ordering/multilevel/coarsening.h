#pragma once

#include <cstdint>
#include <vector>

#include "orvex/ordering/multilevel/graph.h"
#include "orvex/ordering/multilevel/rng.h"

namespace orvex::ordering {

/// One coarsening step.
struct CoarseLevel {
  Graph graph;
  std::vector<Index> cmap;  ///< For each vertex of the finer graph, its vertex in `graph`.
};

/// Merges the ends of heavy edges. If that keeps more than `match_ratio` of the vertices, it also
/// pairs leftover vertices that share a neighbour, and counts the pass in `two_hop_passes`.
[[nodiscard]] CoarseLevel coarsen_once(const Graph& graph, double match_ratio, Rng& rng,
                                       std::uint32_t& two_hop_passes);

/// Coarsens until at most `coarsen_to` vertices are left or progress stalls. Finest level first.
[[nodiscard]] std::vector<CoarseLevel> coarsen_graph(const Graph& graph, double match_ratio,
                                                     Index coarsen_to, Rng& rng,
                                                     std::uint32_t& two_hop_passes);

}  // namespace orvex::ordering
