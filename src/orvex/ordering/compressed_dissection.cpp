/*
 * Builds a graph from a sparse pattern, merges its twin vertices if that shrinks it enough, and
 * orders it by nested dissection. `dissect` asks `find_separator` to split a piece above the leaf
 * size, and expands the result if vertices were merged. One bisector serves the whole run, so its
 * random state and counts carry over from piece to piece.
 */
#include "orvex/ordering/compressed_dissection.h"

#include <utility>

#include "orvex/ordering/dissection/nested_dissection.h"
#include "orvex/ordering/multilevel/bisection.h"
#include "orvex/ordering/multilevel/separator.h"
#include "orvex/ordering/multilevel/separator_refinement.h"

namespace orvex::ordering {

OrError<OrderingResult<ScotchStats>> scotch_order(const CscPatternView& pattern,
                                                  const ScotchOptions& options) {
  Bisector bisector({.coarsen_to = options.coarsen_to,
                     .tries = options.tries,
                     .passes = options.passes,
                     .imbalance = options.imbalance,
                     .while_uncoarsening = Movable::Halo},
                    options.seed);
  const auto find_separator = [&](const Graph& graph) {
    Labels labels = bisector.bisect(graph);
    separator_from_lighter_side(graph, labels);
    vertex_fm_refine(graph, labels, options.passes, options.imbalance, options.max_moves);
    return labels;
  };
  const DissectionMethod method{options.leaf_size, find_separator,
                                "scotch nd produced invalid permutation",
                                "scotch nd produced duplicate position"};

  return timed_ordering<ScotchStats>([&](ScotchStats& stats) {
    Graph graph = graph_from_pattern(pattern);
    auto compressed =
        options.compress ? compress_graph(graph, options.compression_ratio) : std::nullopt;
    // Read before the move below empties `compressed`. If 1000 vertices merge into 600, this is
    // 400.
    if (compressed) stats.compressed_away = graph.n() - compressed->graph.n();
    DissectionCounts counts;
    auto perm = compressed ? dissect(std::move(*compressed), method, counts)
                           : dissect(std::move(graph), method, counts);
    stats.levels = bisector.counts().levels;
    stats.components = counts.components;
    // Counted in the graph that was dissected, so a merged vertex counts once however many
    // vertices it stands for.
    stats.separator_vertices = counts.separator_vertices;
    stats.fm_passes = bisector.counts().fm_passes;
    stats.leaves = counts.leaves;
    return perm;
  });
}

}  // namespace orvex::ordering
