/*
 * Bisects a graph by coarsening it, splitting the smallest level and carrying the labels back up
 * with a refinement at each level. The random generator and the counts belong to the bisector, so
 * repeated calls continue both, and a result depends on the calls before it.
 */
#include "orvex/ordering/multilevel/bisection.h"

#include <limits>
#include <utility>

#include "orvex/ordering/multilevel/coarsening.h"
#include "orvex/ordering/multilevel/growing.h"

namespace orvex::ordering {
namespace {

Labels project(const Labels& coarse, std::span<const Index> cmap) {
  Labels fine(cmap.size());
  for (std::size_t v = 0; v < cmap.size(); ++v) fine[v] = coarse[cmap[v]];
  return fine;
}

}  // namespace

Labels Bisector::bisect(const Graph& graph) {
  std::vector<CoarseLevel> levels = coarsen_graph(
      graph, settings_.match_ratio, settings_.coarsen_to, rng_, counts_.two_hop_passes);
  ++counts_.bisections;
  counts_.levels += static_cast<std::uint32_t>(levels.size());
  // Looks at `levels` anew on each call. After a `pop_back` it yields the next finer graph, and at
  // last the input itself.
  const auto coarsest = [&]() -> const Graph& {
    return levels.empty() ? graph : levels.back().graph;
  };
  Labels labels = bisect_coarsest(coarsest());
  while (!levels.empty()) {
    // Projection needs the level's `cmap`, so it precedes the pop.
    labels = project(labels, levels.back().cmap);
    levels.pop_back();
    refine(coarsest(), labels, settings_.while_uncoarsening);
  }
  return labels;
}

Labels Bisector::bisect_coarsest(const Graph& graph) {
  const Weight target = graph.total_weight() / 2;
  Labels best(graph.n(), kLeft);
  Weight best_cut = std::numeric_limits<Weight>::max();
  for (Index attempt = 0; attempt < settings_.tries; ++attempt) {
    const auto grow = attempt % 2 == 0 ? grow_greedy : grow_bfs;
    Labels labels = grow(graph, rng_, target);
    const Weight cut = refine(graph, labels, Movable::All);
    // Ties keep the earlier attempt.
    if (cut < best_cut) {
      best_cut = cut;
      best = std::move(labels);
    }
  }
  return best;
}

Weight Bisector::refine(const Graph& graph, Labels& labels, Movable movable) {
  counts_.fm_passes += settings_.passes;
  return fm_refine(graph, labels, settings_.passes, settings_.imbalance, movable);
}

}  // namespace orvex::ordering
