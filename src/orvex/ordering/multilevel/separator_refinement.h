#pragma once

#include "orvex/ordering/multilevel/labels.h"

namespace orvex::ordering {

/// Fiduccia–Mattheyses refinement of a vertex separator.
///
/// A move takes a vertex from the separator to one side and pulls its neighbours on the other side
/// in. A pass makes up to `max_moves` of the best balanced moves, also uphill, and then returns to
/// the lightest separator that it saw.
void vertex_fm_refine(const Graph& graph, Labels& labels, Index passes, double imbalance,
                      Index max_moves);

}  // namespace orvex::ordering
