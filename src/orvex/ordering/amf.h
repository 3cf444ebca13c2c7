#pragma once

#include "orvex/ordering/amd.h"
#include "orvex/ordering/ordering.h"

namespace orvex::ordering {

/// Settings of approximate minimum fill.
struct AmfOptions {
  double dense = 10.0;  ///< As in `AmdOptions`.
};

/// Orders like `amd_order`, but takes the pivot that causes the least estimated fill per variable.
[[nodiscard]] OrError<OrderingResult<AmdStats>> amf_order(const CscPatternView& pattern,
                                                          const AmfOptions& options = {});

}  // namespace orvex::ordering
