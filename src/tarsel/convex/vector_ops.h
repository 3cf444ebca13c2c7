#pragma once

#include <span>

namespace tarsel::convex {

using ConstSlice = std::span<const double>;
using Slice = std::span<double>;

/// aᵀb for vectors of one length.
[[nodiscard]] double dot(ConstSlice a, ConstSlice b);

/// y += alpha·x.
void axpy(double alpha, ConstSlice x, Slice y);

/// x *= alpha.
void scale(double alpha, Slice x);

}  // namespace tarsel::convex
