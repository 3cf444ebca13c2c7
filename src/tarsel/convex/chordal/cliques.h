#pragma once

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace tarsel::convex {

using Edge = std::pair<std::size_t, std::size_t>;

/// Vertices in ascending order.
using VertexSet = std::vector<std::size_t>;

/// The maximal cliques, by ascending smallest member, of the chordal graph that results from
/// eliminating the vertices 0 … n − 1 in this order. Loops and repeated edges change nothing.
[[nodiscard]] std::vector<VertexSet> chordal_decompose(std::size_t n, std::span<const Edge> edges);

/// The connected components, by ascending root of a union-find that takes the edges in order and
/// hangs the root of the first end below that of the second.
[[nodiscard]] std::vector<VertexSet> connected_components(std::size_t n,
                                                          std::span<const Edge> edges);

}  // namespace tarsel::convex
