#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "tarsel/convex/cones/cone_spec.h"
#include "tarsel/convex/result.h"

namespace tarsel::convex {

/// What became of one inequality row of the given problem.
struct RowSource {
  enum class Kind { Inequality, Equality, Dropped };

  Kind kind = Kind::Dropped;
  std::size_t index = 0;  ///< Among the converted problem's rows of that kind.
};

struct RecoveryMap {
  std::vector<RowSource> row_sources;
  std::size_t n = 0;
  std::size_t m_eq = 0;
};

/// A matrix with a chordal sparsity graph is positive semidefinite exactly when it is a sum of such
/// matrices, one on each maximal clique. So a sparse semidefinite block becomes one small block of
/// new variables per clique, and equality rows that make their sum the block's slack.
struct DecomposedProblem {
  ConvexProblem problem;
  std::vector<ConeSpec> cones;
  RecoveryMap recovery;
};

/// `cones` must cover the inequality rows. Blocks with a single clique stay as they are.
[[nodiscard]] DecomposedProblem chordal_transform(const ConvexProblem& problem,
                                                  std::span<const ConeSpec> cones);

/// The z of a converted row is the multiplier of its equality; outside every clique it is 0.
[[nodiscard]] ConvexResult chordal_recover_solution(ConvexResult result,
                                                    const RecoveryMap& recovery);

}  // namespace tarsel::convex
