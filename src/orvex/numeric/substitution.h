#pragma once

#include <cstddef>

#include "orvex/numeric/numeric_factor.h"

namespace orvex {

/// w ← (L·D·Lᵀ)⁻¹·w for `columns` consecutive vectors in the permuted numbering. `z` is scratch
/// with an entry for each row of the largest front.
void substitute(const NumericFactor& factor, double* w, std::size_t columns, double* z);

}  // namespace orvex
