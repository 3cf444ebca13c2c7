#pragma once

#include <vector>

#include "orvex/symbolic/elimination_tree.h"

namespace orvex {

/// The number of entries in each column of L, diagonal included, in time nearly linear in the
/// pattern. The tree is that of the pattern and must be in postorder.
[[nodiscard]] std::vector<Index> column_counts(const PermutedPattern& pattern,
                                               const EliminationTree& tree);

}  // namespace orvex
