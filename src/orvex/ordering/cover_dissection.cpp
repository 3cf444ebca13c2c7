/*
 * Orders a sparse pattern by nested dissection without reducing the graph first. `dissect` calls
 * back into `find_separator` for large pieces, which bisects the piece, turns the edge cut into a
 * vertex separator and refines that. The bisector lives outside the timed lambda and gathers its
 * counts across these calls, so they are read once `dissect` has returned.
 */
#include "orvex/ordering/cover_dissection.h"

#include "orvex/ordering/dissection/nested_dissection.h"
#include "orvex/ordering/multilevel/bisection.h"
#include "orvex/ordering/multilevel/separator.h"

namespace orvex::ordering {

OrError<OrderingResult<MetisStats>> metis_order(const CscPatternView& pattern,
                                                const MetisOptions& options) {
  Bisector bisector({.match_ratio = options.match_ratio,
                     .coarsen_to = options.coarsen_to,
                     .tries = options.tries,
                     .passes = options.passes,
                     .imbalance = options.imbalance},
                    options.seed);
  const auto find_separator = [&](const Graph& graph) {
    Labels labels = bisector.bisect(graph);
    separator_from_cut(graph, labels);
    refine_separator(graph, labels, options.passes, options.imbalance);
    return labels;
  };
  const DissectionMethod method{options.leaf_size, find_separator,
                                "metis nd produced invalid permutation",
                                "metis nd produced duplicate position"};

  return timed_ordering<MetisStats>([&](MetisStats& stats) {
    DissectionCounts counts;
    auto perm = dissect(graph_from_pattern(pattern), method, counts);
    const Bisector::Counts& work = bisector.counts();
    // The bisector knows nothing of `refine_separator`, which runs once per bisection, so its
    // passes are added here. With 10 passes, 3 bisections add 30.
    stats = {.levels = work.levels,
             .components = counts.components,
             .separator_vertices = counts.separator_vertices,
             .fm_passes = work.fm_passes + work.bisections * options.passes,
             .two_hop_passes = work.two_hop_passes,
             .leaves = counts.leaves};
    return perm;
  });
}

}  // namespace orvex::ordering
