#pragma once

#include <cstdint>

#include "orvex/ordering/ordering.h"

namespace orvex::ordering {

/// Settings of the nested dissection with graph compression.
struct ScotchOptions {
  double compression_ratio = 0.7;  ///< Compression must leave less than this share of the vertices.
  double imbalance = 0.05;         ///< A side may exceed half of the weight by this fraction.
  std::uint64_t seed = 0xdeadbeef;
  Index leaf_size = 120;  ///< Connected pieces up to this size are ordered by minimum degree.
  Index coarsen_to = 100;
  Index tries = 5;        ///< Initial bisections of the coarsest graph.
  Index max_moves = 200;  ///< Per pass of the separator refinement.
  Index passes = 32;      ///< The pass limit of every refinement.
  bool compress = true;
};

/// Counts summed over all dissection steps.
struct ScotchStats {
  std::uint32_t compressed_away = 0;
  std::uint32_t levels = 0;
  std::uint32_t components = 0;          ///< Of the input graph only.
  std::uint32_t separator_vertices = 0;  ///< Zero if minimum degree ordered everything.
  std::uint32_t fm_passes = 0;           ///< The passes allowed, not those run.
  std::uint32_t leaves = 0;
};

/// Nested dissection that first merges indistinguishable vertices, refines its cuts in a halo
/// around the boundary and then moves the separator itself.
[[nodiscard]] OrError<OrderingResult<ScotchStats>> scotch_order(const CscPatternView& pattern,
                                                                const ScotchOptions& options = {});

}  // namespace orvex::ordering
