#pragma once

#include <cstdint>
#include <string_view>

#include "base/function_ref.h"
#include "orvex/ordering/dissection/reduction.h"
#include "orvex/ordering/multilevel/labels.h"

namespace orvex::ordering {

/// What distinguishes one nested dissection from another.
struct DissectionMethod {
  Index leaf_size;
  /// Labels a connected graph so that no edge joins `kLeft` to `kRight`.
  base::FunctionRef<Labels(const Graph&)> find_separator;
  /// The messages for a vertex without a position, and for a position given twice.
  std::string_view invalid_permutation;
  std::string_view duplicate_position;
};

struct DissectionCounts {
  std::uint32_t components = 0;  ///< Of the whole graph.
  std::uint32_t separator_vertices = 0;
  std::uint32_t leaves = 0;
};

/// Orders each component in turn: its left side, its right side and then its separator, and each
/// side in the same way. Minimum degree orders the pieces that are small or that do not split.
/// The graph's neighbours must ascend.
[[nodiscard]] OrError<Permutation> dissect(Graph graph, const DissectionMethod& method,
                                           DissectionCounts& counts);

/// Orders a graph by dissecting its reduced form.
[[nodiscard]] OrError<Permutation> dissect(ReducedGraph reduced, const DissectionMethod& method,
                                           DissectionCounts& counts);

}  // namespace orvex::ordering
