#pragma once

#include "tarsel/nl/tape.h"

namespace tarsel::nl {

/// The positions where the Hessian of some tape can be nonzero: for each of the n rows, its
/// ascending columns up to the diagonal. Refuses a pattern with more entries than an `Index`
/// counts.
Ragged<Index> hessian_pattern(const TapeSet& set, std::size_t n);

}  // namespace tarsel::nl
