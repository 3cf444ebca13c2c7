#include "orvex/symbolic/column_counts.h"

#include <numeric>
#include <utility>

namespace orvex {
namespace {

/// The root of v's set, halving the path on the way.
Index find_root(std::vector<Index>& ancestor, Index v) {
  while (ancestor[v] != v) v = ancestor[v] = ancestor[ancestor[v]];
  return v;
}

}  // namespace

// Row i of L is a subtree of the elimination tree, and the count of column j is the number of these
// subtrees that contain j. Each is encoded by +1 at its leaves, −1 where the paths from consecutive
// leaves meet and −1 above its root; the counts are then the subtree sums of these weights.
std::vector<Index> column_counts(const PermutedPattern& pattern, const EliminationTree& tree) {
  const Index n = tree.n();
  const std::vector<Index> sizes = subtree_sizes(tree);
  std::vector<Index> weights(n);
  std::vector<Index> previous_leaf(n, kNone);
  std::vector<Index> ancestor(n);
  std::iota(ancestor.begin(), ancestor.end(), 0);

  for (Index j = 0; j < n; ++j) {
    const Index first_descendant = j + 1 - sizes[j];
    Index leaves = sizes[j] == 1 ? 1 : 0;
    pattern.for_each_row(j, [&](Index i) {
      if (i <= j || previous_leaf[i] >= first_descendant) return;
      ++leaves;
      const Index previous = std::exchange(previous_leaf[i], j);
      if (previous != kNone) --weights[find_root(ancestor, previous)];
    });
    weights[j] += leaves;
    if (tree.parent[j] != kNone) {
      weights[tree.parent[j]] += weights[j] - 1;
      ancestor[j] = tree.parent[j];
    }
  }
  return weights;
}

}  // namespace orvex
