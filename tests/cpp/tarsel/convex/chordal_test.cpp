/*
 * Tests the splitting of a large semidefinite block into small ones by the sparsity of its data.
 * Cliques of the filled graph, connected components and the linking equalities are checked one
 * stage at a time on hand-sized graphs, and a last test solves the same problem dense and
 * decomposed. The problems come from one builder, which works in the packed lower-triangle order
 * of the cones.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "tarsel/convex/chordal/clique_conversion.h"
#include "tarsel/convex/chordal/cliques.h"
#include "tarsel/convex/chordal/component_split.h"
#include "tarsel/convex/cones/psd.h"
#include "tarsel/convex/conic_drivers.h"

namespace tarsel::convex {
namespace {

using testing::DoubleNear;
using testing::ElementsAre;
using testing::Pointwise;

/// minimise x such that x·I + C is positive semidefinite, for a C with these off-diagonal entries.
ConvexProblem eigenvalue_problem(std::size_t order, const std::vector<Edge>& edges) {
  ConvexProblem problem{.c = {1.0}, .h = std::vector<double>(ConeSpec::psd(order).rows()), .n = 1};
  for (std::size_t j = 0; j < order; ++j) {
    // The slack is h - Gx, so -1 on a diagonal position adds +x there. The optimum is therefore
    // minus the smallest eigenvalue of C.
    problem.G.push_back({packed_position(order, j, j), 0, -1.0});
  }
  for (const auto& [i, j] : edges) {
    // Entries are at least 1, so a listed edge can't vanish from the sparsity pattern.
    problem.h[packed_position(order, i, j)] = 1.0 + 0.1 * static_cast<double>(i + 2 * j);
  }
  return problem;
}

TEST(Chordal, FindsTheMaximalCliquesOfTheFilledGraph) {
  struct Case {
    std::size_t n;
    std::vector<Edge> edges;
    std::vector<VertexSet> cliques;
  };
  // The expected sets match eliminating vertices in index order. In the 4-cycle, removing 0 joins
  // 1 and 3. A star centred on 0 fills completely, while one centred on 3 needs no fill.
  // Self-loops, repeated edges and reversed edges change nothing.
  for (const Case& test : std::vector<Case>{
           {0, {}, {}},
           {3, {{1, 1}}, {{0}, {1}, {2}}},
           {3, {{0, 1}, {2, 1}, {1, 0}}, {{0, 1}, {1, 2}}},
           {4, {{0, 1}, {1, 2}, {2, 3}, {3, 0}}, {{0, 1, 3}, {1, 2, 3}}},
           {4, {{0, 1}, {0, 2}, {0, 3}}, {{0, 1, 2, 3}}},
           {4, {{0, 3}, {1, 3}, {2, 3}}, {{0, 3}, {1, 3}, {2, 3}}},
           {5, {{0, 2}, {0, 3}, {1, 2}, {1, 4}}, {{0, 2, 3}, {1, 2, 4}, {2, 3, 4}}}}) {
    EXPECT_EQ(chordal_decompose(test.n, test.edges), test.cliques);
  }
}

TEST(Chordal, SplitsBlocksIntoComponentsOrderedByRoot) {
  const std::vector cones = {ConeSpec::psd(7)};
  const ComponentSplit split =
      split_psd_components(eigenvalue_problem(7, {{6, 1}, {6, 5}, {4, 3}}), cones);
  EXPECT_THAT(split.cones,
              ElementsAre(ConeSpec::psd(1), ConeSpec::psd(1), ConeSpec::psd(2), ConeSpec::psd(3)));
  // Entries are original packed rows. The components come as {0}, {2}, {3, 4}, {1, 5, 6}, in order
  // of their largest vertex. Column 1 starts at row 7, so (1,1), (5,1), (6,1) are rows 7, 11, 12.
  EXPECT_THAT(split.row_map, ElementsAre(0, 13, 18, 19, 22, 7, 11, 12, 25, 26, 27));
}

TEST(Chordal, LinksOverlappingCliquesByEqualities) {
  const std::vector cones = {ConeSpec::psd(3)};
  const DecomposedProblem path = chordal_transform(eigenvalue_problem(3, {{1, 0}, {2, 1}}), cones);
  EXPECT_THAT(path.cones, ElementsAre(ConeSpec::psd(2), ConeSpec::psd(2)));
  // The original variable is joined by three packed entries for each 2×2 clique. Of the six packed
  // rows, (2,0) lies in no clique and is dropped; the other five become equalities.
  EXPECT_EQ(path.problem.n, 1 + 3 + 3);
  EXPECT_EQ(path.problem.m_eq(), 5);
  EXPECT_EQ(path.recovery.row_sources[2].kind, RowSource::Kind::Dropped);
}

TEST(Chordal, DecomposedAndDenseFormsAgree) {
  const std::vector<Edge> edges = {{1, 0}, {2, 1}, {3, 2}, {3, 0}, {4, 3}, {6, 5}};
  const std::vector cones = {ConeSpec::psd(7)};
  ConvexProblem problem = eigenvalue_problem(7, edges);
  problem.ub = {10.0};
  const ConvexResult dense = solve_socp_symmetric(problem, cones, {});
  const ConvexResult decomposed = solve_conic(problem, cones, {});
  ASSERT_EQ(dense.status, ConvexStatus::Optimal);
  ASSERT_EQ(decomposed.status, ConvexStatus::Optimal);
  EXPECT_THAT(decomposed.x, Pointwise(DoubleNear(1e-7), dense.x));
  EXPECT_TRUE(decomposed.y.empty());
  // Only entries on the pattern are compared: h is zero elsewhere, so the dual objective does not
  // see the rest.
  for (const auto& [i, j] : edges) {
    const std::size_t row = packed_position(7, i, j);
    EXPECT_NEAR(decomposed.z[row], dense.z[row], 1e-4);
  }
}

}  // namespace
}  // namespace tarsel::convex
