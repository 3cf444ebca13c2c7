#include "tarsel/convex/conic_model.h"

#include <utility>

#include "base/check.h"

namespace tarsel::convex {

ConicModel::ConicModel(const ConvexProblem& data, CompositeCone row_cone)
    : problem(data),
      cone(std::move(row_cone)),
      P(SparseRows::lower_triangle(data.P, data.n)),
      A(SparseRows::from_triplets(data.A, data.m_eq(), data.n)),
      G(SparseRows::from_triplets(data.G, data.m_ineq(), data.n)) {
  base::check(cone.total_dim() == data.m_ineq(), "the cone must cover the inequality rows");
}

ConicModel qp_model(const ConvexProblem& problem) {
  return {problem, CompositeCone::orthant(problem.m_ineq())};
}

}  // namespace tarsel::convex
