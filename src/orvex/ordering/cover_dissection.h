#pragma once

#include <cstdint>

#include "orvex/ordering/ordering.h"

namespace orvex::ordering {

/// Settings of the plain multilevel nested dissection.
struct MetisOptions {
  std::uint64_t seed = 1;
  double match_ratio = 0.85;  ///< A coarsening step that keeps more than this pairs at two hops.
  double imbalance = 0.2;     ///< A side may exceed half of the weight by this fraction.
  Index tries = 7;            ///< Initial bisections of the coarsest graph.
  Index coarsen_to = 120;
  Index leaf_size = 200;  ///< Connected pieces up to this size are ordered by minimum degree.
  Index passes = 10;      ///< The pass limit of every refinement.
};

/// Counts summed over all dissection steps.
struct MetisStats {
  std::uint32_t levels = 0;
  std::uint32_t components = 0;  ///< Of the input graph only.
  std::uint32_t separator_vertices = 0;
  std::uint32_t fm_passes = 0;  ///< The passes allowed, not those run.
  std::uint32_t two_hop_passes = 0;
  std::uint32_t leaves = 0;
};

/// Nested dissection whose separators are minimum vertex covers of multilevel edge cuts.
[[nodiscard]] OrError<OrderingResult<MetisStats>> metis_order(const CscPatternView& pattern,
                                                              const MetisOptions& options = {});

}  // namespace orvex::ordering
