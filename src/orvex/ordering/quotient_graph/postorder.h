#pragma once

#include "orvex/ordering/ordering.h"
#include "orvex/ordering/quotient_graph/workspace.h"

namespace orvex::ordering {

/// Turns a finished elimination into a permutation by postordering its assembly tree.
///
/// Roots and siblings come in ascending order, except that the sibling with the largest front comes
/// last. An element follows the variables that it absorbed, and the dense vertices follow all.
[[nodiscard]] Permutation postorder_permutation(QuotientWorkspace graph);

}  // namespace orvex::ordering
