#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "tarsel/convex/cones/cone_spec.h"
#include "tarsel/convex/result.h"

namespace tarsel::convex {

/// A problem in which every block-diagonal semidefinite block has become its diagonal blocks.
struct ComponentSplit {
  ConvexProblem problem;
  std::vector<ConeSpec> cones;
  std::vector<std::size_t> row_map;  ///< For each inequality row, the given row that it copies.
};

/// `cones` must cover the inequality rows.
[[nodiscard]] ComponentSplit split_psd_components(const ConvexProblem& problem,
                                                  std::span<const ConeSpec> cones);

/// Spreads z over the `m_ineq` given rows; those between components get 0.
[[nodiscard]] ConvexResult expand_split_duals(ConvexResult result,
                                              std::span<const std::size_t> row_map,
                                              std::size_t m_ineq);

}  // namespace tarsel::convex
