#pragma once

#include "orvex/ordering/multilevel/labels.h"

namespace orvex::ordering {

/// Turns a bisection into a separator of as few vertices as can cover the cut edges. Of all such
/// covers it takes the one with the most vertices from the left.
void separator_from_cut(const Graph& graph, Labels& labels);

/// Turns a bisection into a separator by taking the boundary of its lighter side.
void separator_from_lighter_side(const Graph& graph, Labels& labels);

/// Sweeps the separator up to `passes` times. It moves a vertex to one side, and that vertex's
/// neighbours on the other side into the separator, whenever this lightens the separator at once.
void refine_separator(const Graph& graph, Labels& labels, Index passes, double imbalance);

}  // namespace orvex::ordering
