#include "tarsel/convex/chordal/cliques.h"

#include <algorithm>
#include <numeric>

#include "base/check.h"

namespace tarsel::convex {

// The candidate of v is v with its higher neighbours in the filled graph. Eliminating v hands
// them to the lowest of them, its parent, whose candidate lies within v's exactly when it gains
// no vertex beyond these.
std::vector<VertexSet> chordal_decompose(std::size_t n, std::span<const Edge> edges) {
  std::vector<VertexSet> candidates(n);
  for (const auto& [u, v] : edges) {
    base::check(u < n && v < n, "edge endpoint out of range");
    candidates[std::min(u, v)].push_back(std::max(u, v));
  }
  std::vector<std::size_t> largest_inherited(n, 0);
  std::vector<VertexSet> cliques;
  for (std::size_t v = 0; v < n; ++v) {
    VertexSet candidate = std::move(candidates[v]);
    candidate.push_back(v);
    std::ranges::sort(candidate);
    candidate.erase(std::unique(candidate.begin(), candidate.end()), candidate.end());
    if (candidate.size() > 1) {
      const std::size_t parent = candidate[1];
      candidates[parent].insert(candidates[parent].end(), candidate.begin() + 1, candidate.end());
      largest_inherited[parent] = std::max(largest_inherited[parent], candidate.size() - 1);
    }
    if (candidate.size() > largest_inherited[v]) cliques.push_back(std::move(candidate));
  }
  return cliques;
}

std::vector<VertexSet> connected_components(std::size_t n, std::span<const Edge> edges) {
  std::vector<std::size_t> parent(n);
  std::iota(parent.begin(), parent.end(), std::size_t{0});
  const auto root = [&parent](std::size_t v) {
    while (parent[v] != v) {
      parent[v] = parent[parent[v]];
      v = parent[v];
    }
    return v;
  };
  for (const auto& [u, v] : edges) {
    const std::size_t kept = root(v);
    parent[root(u)] = kept;
  }
  std::vector<VertexSet> components(n);
  for (std::size_t v = 0; v < n; ++v) components[root(v)].push_back(v);
  std::erase_if(components, [](const VertexSet& members) { return members.empty(); });
  return components;
}

}  // namespace tarsel::convex
