#pragma once

#include "orvex/ordering/multilevel/labels.h"

namespace orvex::ordering {

/// The vertices that a refinement may move.
enum class Movable {
  All,
  Halo,  ///< Those on the boundary and their neighbours.
};

/// Fiduccia–Mattheyses refinement of a bisection; returns the weight of the cut.
///
/// A pass moves the vertex of largest gain again and again, each at most once and regardless of
/// balance, and then returns to the best balanced state that it saw, if there was one.
Weight fm_refine(const Graph& graph, Labels& labels, Index passes, double imbalance,
                 Movable movable = Movable::All);

}  // namespace orvex::ordering
