/*
 * Drives nested dissection from a work stack instead of recursion. `run` splits the input into
 * components, and `order` then either cuts a piece with the method's separator or hands it to
 * minimum degree. Both ways end in `place`, which writes positions in the whole graph through
 * `to_top`, and `permutation` finally inverts and checks them. A piece owns its graph and its
 * range of positions, so the order in which pieces are handled does not affect where they land.
 */
#include "orvex/ordering/dissection/nested_dissection.h"

#include <algorithm>
#include <numeric>
#include <utility>

#include "orvex/ordering/amd.h"

namespace orvex::ordering {
namespace {

/// A subgraph that is to fill the positions from `first` on.
struct Piece {
  Graph graph;
  std::vector<Index> to_top;  ///< Each vertex's number in the whole graph.
  Index first;
};

/// The connected components of the left side, then those of the right, each by their lowest vertex.
/// One last group holds the separator.
Groups connected_components(const Graph& graph, const Labels& labels) {
  std::vector<Index> component(graph.n(), kNone);
  Index count = 0;
  std::vector<Index> stack;
  const auto visit = [&](Index v, Label side) {
    // A vertex is marked as it is pushed, so it enters the stack at most once.
    if (labels[v] != side || component[v] != kNone) return false;
    component[v] = count;
    stack.push_back(v);
    return true;
  };
  for (const Label side : {kLeft, kRight}) {
    for (Index seed = 0; seed < graph.n(); ++seed) {
      if (!visit(seed, side)) continue;
      while (!stack.empty()) {
        const Index v = stack.back();
        stack.pop_back();
        for (const Edge& edge : graph.edges_of(v)) visit(edge.to, side);
      }
      ++count;
    }
  }
  // Only vertices outside both sides are still unmarked here. They form the last group, which
  // exists even if it is empty.
  std::replace(component.begin(), component.end(), kNone, count);
  return {component, count + 1};
}

// Only the structure is passed on. Vertex and edge weights are dropped, so a merged vertex counts
// as one.
OrError<Permutation> minimum_degree_order(const Graph& graph) {
  std::vector<Index> rows(graph.edges.size());
  for (std::size_t k = 0; k < rows.size(); ++k) rows[k] = graph.edges[k].to;
  const auto pattern = csc_pattern_view(graph.n(), graph.starts, rows);
  if (!pattern) return base::Unexpected{OrderingError{OrderingError::Kind::MalformedInput}};
  return amd_order_default(*pattern);
}

bool has_both_sides(const Labels& labels) {
  return std::find(labels.begin(), labels.end(), kLeft) != labels.end() &&
         std::find(labels.begin(), labels.end(), kRight) != labels.end();
}

class Dissection {
 public:
  Dissection(const DissectionMethod& method, DissectionCounts& counts)
      : method_(method), counts_(counts) {}

  OrError<Permutation> run(Graph graph) {
    const Index n = graph.n();
    position_.assign(n, kNone);
    std::vector<Index> identity(n);
    std::iota(identity.begin(), identity.end(), 0);
    // Labelling everything left leaves the separator empty, so this first split only separates the
    // components.
    counts_.components = split({std::move(graph), std::move(identity), 0}, Labels(n, kLeft));
    while (!pending_.empty()) {
      // The piece is moved out before `split` pushes new ones, which may reallocate the stack.
      const Piece piece = std::move(pending_.back());
      pending_.pop_back();
      if (auto ordered = order(piece); !ordered) return base::Unexpected{ordered.error()};
    }
    return permutation();
  }

 private:
  OrError<void> order(const Piece& piece) {
    if (piece.graph.n() > method_.leaf_size) {
      const Labels labels = method_.find_separator(piece.graph);
      // With one side empty, a split could return the same connected piece again and the loop
      // would not end, so such a piece becomes a leaf.
      if (has_both_sides(labels)) {
        split(piece, labels);
        return {};
      }
    }
    ++counts_.leaves;
    const auto perm = minimum_degree_order(piece.graph);
    if (!perm) return base::Unexpected{perm.error()};
    place(piece, *perm, piece.first);
    return {};
  }

  /// Places the separator and stacks the components, the first on top. Returns their number.
  Index split(const Piece& piece, const Labels& labels) {
    const Groups groups = connected_components(piece.graph, labels);
    const Index components = groups.size() - 1;
    std::vector<Index> local(piece.graph.n(), kNone);
    // Positions are handed out from the end. For a piece of 7 vertices with `first` 10 and groups
    // of 4, 2 and 1, the separator gets 16, the second component 14 and 15, and the first 10 to
    // 13.
    Index first = piece.first + piece.graph.n();
    for (Index group = components; group >= 0; --group) {
      const std::span<const Index> vertices = groups[group];
      first -= static_cast<Index>(vertices.size());
      if (group == components || vertices.size() == 1) {
        place(piece, vertices, first);
        continue;
      }
      std::vector<Index> to_top(vertices.size());
      for (Index k = 0; k < std::ssize(vertices); ++k) {
        // Numbers left from other components do no harm, as no edge joins two components.
        // Separator vertices keep `kNone`.
        local[vertices[k]] = k;
        to_top[k] = piece.to_top[vertices[k]];
      }
      pending_.push_back(
          {induced_subgraph(piece.graph, vertices, local), std::move(to_top), first});
    }
    counts_.separator_vertices += static_cast<std::uint32_t>(groups[components].size());
    return components;
  }

  void place(const Piece& piece, std::span<const Index> vertices, Index first) {
    for (const Index v : vertices) position_[piece.to_top[v]] = first++;
  }

  // Turns vertex-to-position into position-to-vertex: positions {2, 0, 1} give {1, 2, 0}. As there
  // are as many vertices as positions, passing both checks means that every position is filled.
  OrError<Permutation> permutation() const {
    const auto internal = [](std::string_view message) {
      return base::Unexpected{OrderingError{OrderingError::Kind::Internal, message}};
    };
    Permutation perm(position_.size(), kNone);
    for (Index v = 0; v < std::ssize(perm); ++v) {
      const Index position = position_[v];
      if (position < 0 || position >= std::ssize(perm)) {
        return internal(method_.invalid_permutation);
      }
      if (perm[position] != kNone) return internal(method_.duplicate_position);
      perm[position] = v;
    }
    return perm;
  }

  const DissectionMethod& method_;
  DissectionCounts& counts_;
  std::vector<Index> position_;
  std::vector<Piece> pending_;  ///< Connected pieces of two or more vertices.
};

}  // namespace

OrError<Permutation> dissect(Graph graph, const DissectionMethod& method,
                             DissectionCounts& counts) {
  return Dissection(method, counts).run(std::move(graph));
}

OrError<Permutation> dissect(ReducedGraph reduced, const DissectionMethod& method,
                             DissectionCounts& counts) {
  // Only the graph is moved out; the blocks and the sequence stay behind for the expansion.
  auto perm = dissect(std::move(reduced.graph), method, counts);
  if (!perm) return perm;
  return reduced.expand_ordering(*perm);
}

}  // namespace orvex::ordering
