#pragma once

#include <span>

#include "tarsel/common/types.h"

namespace tarsel {

/// Chooses s so that diag(s)·A·diag(s) is better balanced than the symmetric triplet matrix A.
class SymScalingMethod {
 public:
  virtual ~SymScalingMethod() = default;

  /// Writes one factor per row, reading the first `nnz` triplets. False on failure.
  virtual bool compute_scaling_factors(Index dim, Index nnz, std::span<const Index> airn,
                                       std::span<const Index> ajcn, std::span<const double> values,
                                       std::span<double> scaling_factors) = 0;
};

}  // namespace tarsel
