/*
 * Groups the entries of G by row once, so that the block conversions can copy single rows and find
 * the off-diagonal entries that may be nonzero.
 */
#include "tarsel/convex/chordal/cone_rows.h"

#include "tarsel/convex/cones/psd.h"

namespace tarsel::convex {

ConeRows::ConeRows(const ConvexProblem& problem)
    : rows_(triplets_by_row(problem.G, problem.m_ineq())), h_(problem.h) {}

std::vector<Edge> ConeRows::sparsity_graph(std::size_t offset, std::size_t order) const {
  std::vector<Edge> edges;
  for_each_packed_entry(order, [&](std::size_t i, std::size_t j) {
    const std::size_t row = offset + packed_position(order, i, j);
    // A row without entries still makes an edge when its h is nonzero, because its slack is then
    // that constant.
    if (i != j && (h_[row] != 0.0 || !rows_[row].empty())) edges.emplace_back(i, j);
  });
  return edges;
}

ConvexProblem without_cone_rows(const ConvexProblem& problem) {
  return {.P = problem.P,
          .c = problem.c,
          .A = problem.A,
          .b = problem.b,
          .lb = problem.lb,
          .ub = problem.ub,
          .n = problem.n};
}

}  // namespace tarsel::convex
