/*
 * Orders a sparse pattern by nested dissection of what remains once pendant trees are stripped, or
 * of the whole graph if too few vertices would go. For large pieces, `dissect` calls
 * `find_separator`, which bisects, improves the edge cut by flow and only then derives the vertex
 * separator. That callback also updates `stats`, so it is built inside the timed lambda.
 */
#include "orvex/ordering/flow_dissection.h"

#include <algorithm>
#include <utility>

#include "orvex/ordering/dissection/nested_dissection.h"
#include "orvex/ordering/multilevel/bisection.h"
#include "orvex/ordering/multilevel/flow_refinement.h"
#include "orvex/ordering/multilevel/separator.h"

namespace orvex::ordering {
namespace {

constexpr Bisector::Settings kBisection{
    .coarsen_to = 120, .tries = 3, .passes = 5, .imbalance = 0.2};
constexpr Index kLeafSize = 200;
constexpr Index kCorridorRadius = 2;
/// Stripping the pendant trees pays if at most this share of the vertices survives it.
constexpr double kSurvivorRatio = 0.99;

}  // namespace

OrError<OrderingResult<KahipStats>> kahip_order(const CscPatternView& pattern,
                                                const KahipOptions& options) {
  return timed_ordering<KahipStats>([&](KahipStats& stats) {
    Bisector bisector(kBisection, options.seed);
    const auto find_separator = [&](const Graph& graph) {
      Labels labels = bisector.bisect(graph);
      // Works on the two sides of an edge cut, so it comes before any vertex moves to the
      // separator. It gets the same imbalance as the bisection.
      refine_by_flow(graph, labels, kCorridorRadius, kBisection.imbalance);
      stats.largest_refined = std::max<std::uint64_t>(stats.largest_refined, graph.n());
      separator_from_cut(graph, labels);
      return labels;
    };
    const DissectionMethod method{kLeafSize, find_separator,
                                  "kahip nd produced invalid permutation",
                                  "kahip nd produced duplicate position"};

    Graph graph = graph_from_pattern(pattern);
    auto core = strip_pendant_trees(graph, kSurvivorRatio);
    // Taken before either graph is moved into `dissect`.
    stats.nd_vertices = core ? core->graph.n() : graph.n();
    DissectionCounts counts;
    auto perm = core ? dissect(std::move(*core), method, counts)
                     : dissect(std::move(graph), method, counts);
    stats.bisections = bisector.counts().bisections;
    stats.components = counts.components;
    return perm;
  });
}

}  // namespace orvex::ordering
