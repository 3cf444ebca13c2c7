#pragma once

#include <cstdint>

#include "orvex/ordering/ordering.h"

namespace orvex::ordering {

/// Settings of the flow-based nested dissection.
struct KahipOptions {
  std::uint64_t seed = 1;
  std::uint8_t preset = 0;  ///< The effort to spend; every value selects the one preset.
};

/// The sizes that the flow-based dissection worked on.
struct KahipStats {
  std::uint64_t nd_vertices = 0;      ///< Vertices left to dissect once pendant trees are gone.
  std::uint64_t largest_refined = 0;  ///< Vertices of the largest graph refined by a flow.
  std::uint64_t bisections = 0;
  std::uint32_t components = 0;
};

/// Nested dissection that first strips pendant trees and improves its cuts by maximum flows.
[[nodiscard]] OrError<OrderingResult<KahipStats>> kahip_order(const CscPatternView& pattern,
                                                              const KahipOptions& options = {});

}  // namespace orvex::ordering
