/*
 * Builds the model an interior-point loop runs on, compressing P, A and G by rows and checking
 * that the cone covers the inequality rows.
 */
#include "tarsel/convex/conic_model.h"

#include <new>
#include <utility>

#include "base/check.h"
#include "base/format.h"
#include "base/out_of_memory.h"

namespace tarsel::convex {
namespace {

/// A copy of the triplets of P, their orderings and the compressed rows all grow with its entries.
SparseRows compressed_objective(const ConvexProblem& data) {
  try {
    // Running out of memory here is rethrown with the order and entry count of P; the same failure
    // in A or G passes through unchanged.
    return SparseRows::lower_triangle(data.P, data.n);
  } catch (const std::bad_alloc&) {
    throw base::OutOfMemory(
        base::format("not enough memory for the structure of the matrix P of order {} with {} "
                     "entries",
                     data.n, data.P.size()));
  }
}

}  // namespace

ConicModel::ConicModel(const ConvexProblem& data, CompositeCone row_cone)
    : problem(data),
      cone(std::move(row_cone)),
      P(compressed_objective(data)),
      A(SparseRows::from_triplets(data.A, data.m_eq(), data.n)),
      G(SparseRows::from_triplets(data.G, data.m_ineq(), data.n)) {
  // The check follows the member initializers, so the matrices are already compressed when it
  // runs.
  base::check(cone.total_dim() == data.m_ineq(), "the cone must cover the inequality rows");
}

// The model refers to `problem` rather than copying it, so the argument must not be a temporary.
ConicModel qp_model(const ConvexProblem& problem) {
  return {problem, CompositeCone::orthant(problem.m_ineq())};
}

}  // namespace tarsel::convex
