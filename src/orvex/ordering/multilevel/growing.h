#pragma once

#include "orvex/ordering/multilevel/labels.h"
#include "orvex/ordering/multilevel/rng.h"

namespace orvex::ordering {

/// Grows the left side breadth first from a random vertex until it weighs `target`.
[[nodiscard]] Labels grow_bfs(const Graph& graph, Rng& rng, Weight target);

/// Grows the left side from a random vertex until it weighs `target`, always by the neighbour that
/// adds least to the cut. Each step searches the frontier, so this is for small graphs.
[[nodiscard]] Labels grow_greedy(const Graph& graph, Rng& rng, Weight target);

}  // namespace orvex::ordering
