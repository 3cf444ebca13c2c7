#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <utility>
#include <vector>

#include "orvex/ordering/ordering.h"

/// Generated graphs for the orderings' tests and benchmarks.
namespace orvex::ordering::samples {

using EdgeList = std::vector<std::pair<Index, Index>>;

/// A symmetric pattern that owns its arrays. An edge given twice is stored twice.
class SampleGraph {
 public:
  SampleGraph(Index n, const EdgeList& edges) {
    std::vector<std::vector<Index>> columns(n);
    for (const auto& [u, v] : edges) {
      columns[u].push_back(v);
      if (u != v) columns[v].push_back(u);
    }
    for (std::vector<Index>& column : columns) {
      std::sort(column.begin(), column.end());
      row_idx_.insert(row_idx_.end(), column.begin(), column.end());
      col_ptr_.push_back(static_cast<Index>(row_idx_.size()));
    }
  }

  [[nodiscard]] Index n() const { return static_cast<Index>(col_ptr_.size() - 1); }
  [[nodiscard]] CscPatternView view() const {
    return csc_pattern_view(n(), col_ptr_, row_idx_).value();
  }

 private:
  std::vector<Index> col_ptr_ = {0};
  std::vector<Index> row_idx_;
};

inline SampleGraph diagonal(Index n) {
  EdgeList edges;
  for (Index v = 0; v < n; ++v) edges.emplace_back(v, v);
  return {n, edges};
}

inline SampleGraph grid(Index nx, Index ny, Index nz = 1) {
  EdgeList edges;
  for (Index v = 0; v < nx * ny * nz; ++v) {
    if (v % nx > 0) edges.emplace_back(v, v - 1);
    if (v / nx % ny > 0) edges.emplace_back(v, v - nx);
    if (v >= nx * ny) edges.emplace_back(v, v - nx * ny);
  }
  return {nx * ny * nz, edges};
}

/// A cubic grid in which each vertex has all 26 neighbours.
inline SampleGraph brick_mesh(Index side) {
  const auto near = [side](Index u, Index v) { return std::abs(u % side - v % side) <= 1; };
  EdgeList edges;
  for (Index v = 0; v < side * side * side; ++v) {
    for (Index k = 0; k < 13; ++k) {
      const Index u = v + (k % 3 - 1) + (k / 3 % 3 - 1) * side + (k / 9 - 1) * side * side;
      if (u >= 0 && near(u, v) && near(u / side, v / side)) edges.emplace_back(u, v);
    }
  }
  return {side * side * side, edges};
}

inline SampleGraph path(Index n) { return grid(n, 1); }

/// Vertex 0 is the centre.
inline SampleGraph star(Index n) {
  EdgeList edges;
  for (Index v = 1; v < n; ++v) edges.emplace_back(0, v);
  return {n, edges};
}

/// Disjoint cliques of consecutive vertices.
inline SampleGraph cliques(Index count, Index size) {
  EdgeList edges;
  for (Index v = 0; v < count * size; ++v) {
    for (Index u = v - v % size; u < v; ++u) edges.emplace_back(u, v);
  }
  return {count * size, edges};
}

/// With loops and repeated edges.
inline SampleGraph random_graph(Index n, Index edge_count, unsigned seed) {
  std::mt19937 random(seed);
  EdgeList edges(edge_count);
  for (auto& [u, v] : edges) {
    u = static_cast<Index>(random() % n);
    v = static_cast<Index>(random() % n);
  }
  return {n, edges};
}

/// `count` random blocks of `order` vertices, then `rows` vertices that each meet four vertices of
/// every block.
inline SampleGraph tied_blocks(Index count, Index order, Index rows, unsigned seed) {
  std::mt19937 random(seed);
  EdgeList edges;
  for (Index block = 0; block < count; ++block) {
    for (Index k = 0; k < 3 * order; ++k) {
      edges.emplace_back(block * order + static_cast<Index>(random() % order),
                         block * order + static_cast<Index>(random() % order));
    }
    for (Index row = 0; row < rows; ++row) {
      for (Index k = 0; k < 4; ++k) {
        edges.emplace_back(count * order + row,
                           block * order + static_cast<Index>(random() % order));
      }
    }
  }
  return {count * order + rows, edges};
}

/// The graph with each vertex v replaced by the clique of the vertices v·size, v·size + 1, ….
inline SampleGraph with_blocks(const SampleGraph& graph, Index size) {
  const CscPatternView pattern = graph.view();
  EdgeList edges;
  for (Index v = 0; v < graph.n() * size; ++v) {
    const auto join = [&](Index block) {
      for (Index u = block * size; u < std::min(v, (block + 1) * size); ++u)
        edges.emplace_back(u, v);
    };
    join(v / size);
    pattern.for_each_neighbour(v / size, join);
  }
  return {graph.n() * size, edges};
}

/// The nonzeros below the diagonal of the Cholesky factor, counted row by row along the
/// elimination tree.
inline std::uint64_t factor_nonzeros(const SampleGraph& graph, const Permutation& perm) {
  const CscPatternView pattern = graph.view();
  std::vector<Index> position(graph.n());
  for (Index k = 0; k < graph.n(); ++k) position[perm[k]] = k;
  std::vector<Index> parent(graph.n(), kNone);
  std::vector<Index> last_row(graph.n(), kNone);
  std::uint64_t count = 0;
  for (Index row = 0; row < graph.n(); ++row) {
    pattern.for_each_neighbour(perm[row], [&](Index v) {
      for (Index column = position[v]; column < row && last_row[column] != row;
           column = parent[column]) {
        last_row[column] = row;
        if (parent[column] == kNone) parent[column] = row;
        ++count;
      }
    });
  }
  return count;
}

}  // namespace orvex::ordering::samples
