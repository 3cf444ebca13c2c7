#pragma once

#include <cstdint>

namespace orvex {

/// A row or column number, or a position among the stored entries of an input matrix.
using Index = std::int32_t;

/// Stands for "no such index" in the index arrays of trees and matchings.
inline constexpr Index kNone = -1;

}  // namespace orvex
