#pragma once

#include "orvex/ordering/multilevel/labels.h"

namespace orvex::ordering {

/// Replaces a bisection by a minimum cut through the corridor of vertices within `radius` steps of
/// its boundary, if that cut is strictly lighter and no side exceeds ⌊(1 + imbalance)·⌈W/2⌉⌋.
void refine_by_flow(const Graph& graph, Labels& labels, Index radius, double imbalance);

}  // namespace orvex::ordering
