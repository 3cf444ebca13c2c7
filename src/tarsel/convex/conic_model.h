#pragma once

#include "tarsel/convex/cones/composite_cone.h"
#include "tarsel/convex/problem.h"
#include "tarsel/convex/sparse_rows.h"

namespace tarsel::convex {

/// What an interior-point loop works on: a problem whose bounds have become rows, the cone that
/// covers its inequality rows, and its matrices compressed for the products of every iteration.
struct ConicModel {
  /// `data` must outlive the model.
  ConicModel(const ConvexProblem& data, CompositeCone row_cone);

  const ConvexProblem& problem;
  CompositeCone cone;
  SparseRows P;  ///< The lower triangle.
  SparseRows A;
  SparseRows G;
};

/// The model of a QP without bounds: all its inequality rows are nonnegative.
[[nodiscard]] ConicModel qp_model(const ConvexProblem& problem);

}  // namespace tarsel::convex
