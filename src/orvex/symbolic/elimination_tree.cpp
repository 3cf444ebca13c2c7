#include "orvex/symbolic/elimination_tree.h"

#include <algorithm>
#include <utility>

namespace orvex {
namespace {

/// The vertices by ascending size, equal sizes by ascending index.
std::vector<Index> sorted_by_size(std::span<const Index> sizes) {
  std::vector<Index> next(sizes.size() + 1);
  for (const Index size : sizes) ++next[size];
  for (std::size_t size = 1; size < next.size(); ++size) next[size] += next[size - 1];
  std::vector<Index> sorted(sizes.size());
  for (Index v = 0; v < std::ssize(sizes); ++v) sorted[next[sizes[v] - 1]++] = v;
  return sorted;
}

/// Postorder positions when siblings, and roots, are visited as they stand in `precedence`.
///
/// A subtree fills a contiguous range that ends in its root. So it is enough to lay the siblings
/// out within their parent's range, and then to add up the offsets from the top down.
std::vector<Index> postorder_by(const EliminationTree& tree, std::span<const Index> sizes,
                                std::span<const Index> precedence) {
  const Index n = tree.n();
  std::vector<Index> position(n);
  std::vector<Index> filled(n + 1);  // Shifted by one, so that the roots share the first slot.
  for (const Index v : precedence) {
    position[v] = (filled[tree.parent[v] + 1] += sizes[v]) - 1;
  }
  for (Index v = n - 1; v >= 0; --v) {
    const Index parent = tree.parent[v];
    if (parent != kNone) position[v] += position[parent] + 1 - sizes[parent];
  }
  return position;
}

}  // namespace

EliminationTree elimination_tree(const PermutedPattern& pattern) {
  EliminationTree tree{std::vector<Index>(pattern.n(), kNone)};
  std::vector<Index> ancestor(pattern.n(), kNone);
  for (Index k = 0; k < pattern.n(); ++k) {
    pattern.for_each_row(k, [&](Index i) {
      while (i < k) {
        const Index above = std::exchange(ancestor[i], k);
        if (above == kNone) {
          tree.parent[i] = k;
          return;
        }
        i = above;
      }
    });
  }
  return tree;
}

std::vector<Index> subtree_sizes(const EliminationTree& tree) {
  std::vector<Index> sizes(tree.n(), 1);
  for (Index v = 0; v < tree.n(); ++v) {
    if (tree.parent[v] != kNone) sizes[tree.parent[v]] += sizes[v];
  }
  return sizes;
}

std::vector<Index> child_counts(const EliminationTree& tree) {
  std::vector<Index> counts(tree.n());
  for (const Index parent : tree.parent) {
    if (parent != kNone) ++counts[parent];
  }
  return counts;
}

std::vector<Index> postorder(const EliminationTree& tree) {
  const std::vector<Index> sizes = subtree_sizes(tree);
  return postorder_by(tree, sizes, sorted_by_size(sizes));
}

std::vector<Index> relaxed_postorder(const EliminationTree& tree, const std::vector<bool>& marked) {
  const std::vector<Index> sizes = subtree_sizes(tree);
  std::vector<Index> precedence = sorted_by_size(sizes);
  std::stable_partition(precedence.begin(), precedence.end(),
                        [&](Index v) { return !marked[v] || tree.parent[v] == kNone; });
  return postorder_by(tree, sizes, precedence);
}

EliminationTree relabelled(const EliminationTree& tree, std::span<const Index> position) {
  EliminationTree result{std::vector<Index>(tree.n())};
  for (Index v = 0; v < tree.n(); ++v) {
    result.parent[position[v]] = tree.parent[v] == kNone ? kNone : position[tree.parent[v]];
  }
  return result;
}

std::vector<Index> moved_to(std::span<const Index> values, std::span<const Index> position) {
  std::vector<Index> result(values.size());
  for (std::size_t v = 0; v < values.size(); ++v) result[position[v]] = values[v];
  return result;
}

}  // namespace orvex
