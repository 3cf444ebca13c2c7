#pragma once

#include <optional>
#include <span>
#include <vector>

#include "tarsel/common/types.h"

namespace tarsel {

/// The ascending 0-based rows of the sparse matrix J, given as 1-based triplets, without which the
/// others are linearly independent and number rank(J). Nothing if the triplets are malformed.
std::optional<std::vector<Index>> find_dependent_rows(Index n_rows, Index n_cols,
                                                      std::span<const Index> irn,
                                                      std::span<const Index> jcn,
                                                      std::span<const double> values);

}  // namespace tarsel
