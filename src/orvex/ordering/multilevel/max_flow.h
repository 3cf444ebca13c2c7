#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "orvex/ordering/ordering.h"

namespace orvex::ordering {

/// An edge of a flow network, with a nonnegative capacity in each direction.
struct FlowEdge {
  Index from;
  Index to;
  std::int64_t capacity;
  std::int64_t reverse_capacity = 0;
};

/// The value of a maximum flow and the two extreme minimum cuts. All three depend on the network
/// alone, not on which maximum flow was found.
struct FlowResult {
  std::int64_t flow = 0;
  std::vector<bool> source_side;  ///< The nodes that the source reaches by unsaturated arcs.
  std::vector<bool> sink_side;    ///< The nodes that reach the sink by unsaturated arcs.
};

/// A maximum flow between two different nodes, by blocking flows along shortest paths.
[[nodiscard]] FlowResult max_flow(Index nodes, std::span<const FlowEdge> edges, Index source,
                                  Index sink);

}  // namespace orvex::ordering
