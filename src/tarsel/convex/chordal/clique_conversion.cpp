/*
 * Replaces semidefinite blocks that have several cliques by smaller ones and maps the solution
 * back. The conversion starts from a copy without inequality rows and walks the cones with a
 * running row offset, appending either the rows as they are or clique variables tied together by
 * equalities. It records where the given rows went, and the recovery reads z from there. New
 * variables and equalities follow the given ones, so cutting the vectors to the old sizes restores
 * x and y.
 */
#include "tarsel/convex/chordal/clique_conversion.h"

#include <utility>

#include "base/extrema.h"
#include "tarsel/convex/chordal/cone_rows.h"
#include "tarsel/convex/cones/psd.h"

namespace tarsel::convex {
namespace {

void keep_block(const ConeRows& rows, std::size_t offset, const ConeSpec& cone,
                DecomposedProblem& out) {
  for (std::size_t row = offset; row < offset + cone.rows(); ++row) {
    const std::size_t copy = rows.copy_row(row, out.problem.G, out.problem.h);
    out.recovery.row_sources[row] = {RowSource::Kind::Inequality, copy};
  }
  out.cones.push_back(cone);
}

void convert_block(const ConeRows& rows, std::size_t offset, const ConeSpec& cone,
                   std::span<const VertexSet> cliques, DecomposedProblem& out) {
  ConvexProblem& problem = out.problem;
  std::vector<std::vector<std::size_t>> summands(cone.rows());
  for (const VertexSet& members : cliques) {
    for_each_packed_entry(members.size(), [&](std::size_t i, std::size_t j) {
      // Each clique entry becomes a new last variable x with the row −x + s = 0, so its slack is
      // the variable itself and the cone pushed below acts on the clique's matrix.
      const std::size_t variable = problem.n++;
      append_unit_row(variable, -1.0, 0.0, problem.G, problem.h);
      summands[packed_position(cone.dim, members[i], members[j])].push_back(variable);
    });
    out.cones.push_back(ConeSpec::psd(members.size()));
  }
  for (std::size_t k = 0; k < summands.size(); ++k) {
    // An entry outside the cliques is structurally zero and stays Dropped. With order 3 and
    // cliques {0, 1} and {1, 2}, six variables arise; entry (1, 1) has two summands and (2, 0)
    // none, which leaves five equalities.
    if (summands[k].empty()) continue;
    const std::size_t link = rows.copy_row(offset + k, problem.A, problem.b);
    // The sum of the variables takes the place of s in Gx + s = h, hence the coefficient 1.
    for (const std::size_t variable : summands[k]) problem.A.push_back({link, variable, 1.0});
    out.recovery.row_sources[offset + k] = {RowSource::Kind::Equality, link};
  }
}

/// The new variables are free and cost nothing.
void extend_to_new_variables(bool has_bounds, ConvexProblem& problem) {
  const std::size_t bound_count = has_bounds ? problem.n : 0;
  problem.c.resize(problem.n, 0.0);
  problem.lb.resize(bound_count, -base::kInfinity);
  problem.ub.resize(bound_count, base::kInfinity);
}

}  // namespace

DecomposedProblem chordal_transform(const ConvexProblem& problem, std::span<const ConeSpec> cones) {
  const ConeRows rows(problem);
  DecomposedProblem out{without_cone_rows(problem),
                        {},
                        {std::vector<RowSource>(problem.m_ineq()), problem.n, problem.m_eq()}};
  std::size_t offset = 0;
  for (const ConeSpec& cone : cones) {
    std::vector<VertexSet> cliques;
    if (cone.kind == ConeKind::Psd) {
      cliques = chordal_decompose(cone.dim, rows.sparsity_graph(offset, cone.dim));
    }
    if (cliques.size() > 1) {
      convert_block(rows, offset, cone, cliques, out);
    } else {
      keep_block(rows, offset, cone, out);
    }
    offset += cone.rows();
  }
  extend_to_new_variables(problem.has_bounds(), out.problem);
  return out;
}

ConvexResult chordal_recover_solution(ConvexResult result, const RecoveryMap& recovery) {
  std::vector<double> z(recovery.row_sources.size());
  // This must precede the cut of y below, because the multipliers of the linking equalities lie
  // beyond the first m_eq entries. Dropped rows keep the initial 0.
  for (std::size_t row = 0; row < z.size(); ++row) {
    const RowSource& source = recovery.row_sources[row];
    if (source.kind == RowSource::Kind::Inequality) z[row] = result.z[source.index];
    if (source.kind == RowSource::Kind::Equality) z[row] = result.y[source.index];
  }
  result.z = std::move(z);
  result.x.resize(recovery.n);
  result.y.resize(recovery.m_eq);
  result.z_lb.resize(recovery.n);
  result.z_ub.resize(recovery.n);
  return result;
}

}  // namespace tarsel::convex
