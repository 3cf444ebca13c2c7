#pragma once

#include <vector>

#include "orvex/sparse/pattern.h"

namespace orvex {

/// A sparse square matrix of nonnegative costs.
struct AssignmentInput {
  CscPattern pattern;
  std::vector<double> costs;
};

/// A matching with dual variables u and v: cᵢⱼ − uᵢ − vⱼ is zero on matched entries and, if the
/// matching is complete, nonnegative on all. Unmatched rows and columns have the dual 0.
struct Assignment {
  std::vector<Index> matching;  ///< The row of each column, or `kNone`.
  std::vector<double> row_dual;
  std::vector<double> col_dual;
  Index matched = 0;
};

/// A matching of maximum cardinality and least cost, by shortest augmenting paths.
[[nodiscard]] Assignment weighted_matching(const AssignmentInput& input);

}  // namespace orvex
