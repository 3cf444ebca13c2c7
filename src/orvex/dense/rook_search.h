#pragma once

#include <optional>

#include "orvex/dense/lazy_front.h"
#include "orvex/dense/pivot_settings.h"

namespace orvex {

/// The position of a 1×1 pivot, or those of a 2×2 pivot.
struct RookPivot {
  Index first;
  Index second = kNone;
};

/// Follows the largest entries from line to line, for a few moves, until it finds a pivot among the
/// candidates before `end` that passes the threshold test. The head must be open.
[[nodiscard]] std::optional<RookPivot> rook_search(LazyFront& front, Index end,
                                                   const PivotSettings& settings);

}  // namespace orvex
