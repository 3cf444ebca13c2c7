/*
 * Breaks semidefinite blocks into the connected components of their sparsity graphs and spreads
 * the duals back over the given rows. Rows are copied component by component, which can change
 * their order, so row_map notes the origin of each copy. Rows that couple two components are
 * structurally zero and are left out.
 */
#include "tarsel/convex/chordal/component_split.h"

#include <utility>

#include "tarsel/convex/chordal/cone_rows.h"
#include "tarsel/convex/cones/psd.h"

namespace tarsel::convex {

ComponentSplit split_psd_components(const ConvexProblem& problem, std::span<const ConeSpec> cones) {
  const ConeRows rows(problem);
  ComponentSplit split{without_cone_rows(problem), {}, {}};
  const auto copy_constraint_row = [&](std::size_t row) {
    rows.copy_row(row, split.problem.G, split.problem.h);
    split.row_map.push_back(row);
  };

  std::size_t offset = 0;
  for (const ConeSpec& cone : cones) {
    if (cone.kind == ConeKind::Psd && cone.dim > 1) {
      const std::vector<Edge> edges = rows.sparsity_graph(offset, cone.dim);
      for (const VertexSet& members : connected_components(cone.dim, edges)) {
        for_each_packed_entry(members.size(), [&](std::size_t i, std::size_t j) {
          // Members ascend, so a local lower-triangle pair stays one in the given block. With
          // order 3 and the single edge (2, 0), the components {0, 2} and {1} copy 3 + 1 of the
          // six rows.
          copy_constraint_row(offset + packed_position(cone.dim, members[i], members[j]));
        });
        split.cones.push_back(ConeSpec::psd(members.size()));
      }
    } else {
      for (std::size_t k = 0; k < cone.rows(); ++k) copy_constraint_row(offset + k);
      split.cones.push_back(cone);
    }
    offset += cone.rows();
  }
  return split;
}

ConvexResult expand_split_duals(ConvexResult result, std::span<const std::size_t> row_map,
                                std::size_t m_ineq) {
  std::vector<double> z(m_ineq);
  for (std::size_t i = 0; i < row_map.size(); ++i) z[row_map[i]] = result.z[i];
  result.z = std::move(z);
  return result;
}

}  // namespace tarsel::convex
