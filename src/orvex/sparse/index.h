#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

namespace orvex {

/// A row or column number, or a position among the stored entries of an input matrix.
using Index = std::int32_t;

inline constexpr std::size_t kLargestIndex = std::numeric_limits<Index>::max();

/// Stands for "no such index" in the index arrays of trees and matchings.
inline constexpr Index kNone = -1;

}  // namespace orvex
