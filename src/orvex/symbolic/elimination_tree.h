#pragma once

#include <span>
#include <vector>

#include "orvex/sparse/pattern.h"

namespace orvex {

/// The pattern P·A·Pᵀ, read through the permutation without being built.
class PermutedPattern {
 public:
  /// `perm` is new to old. Both arguments must outlive the view.
  PermutedPattern(const SymmetricPattern& pattern, std::span<const Index> perm)
      : pattern_(pattern), perm_(perm), inv_perm_(inverse_permutation(perm)) {}

  [[nodiscard]] Index n() const { return pattern_.n; }

  /// Calls `visit` for each row of column j, in no particular order.
  template <class Visitor>
  void for_each_row(Index j, Visitor&& visit) const {
    for (const Index row : pattern_.column(perm_[j])) visit(inv_perm_[row]);
  }

 private:
  const SymmetricPattern& pattern_;
  std::span<const Index> perm_;
  std::vector<Index> inv_perm_;
};

/// A forest in which every parent has a larger index than its children.
struct EliminationTree {
  std::vector<Index> parent;  ///< `kNone` for a root.

  [[nodiscard]] Index n() const { return static_cast<Index>(parent.size()); }
};

/// The parent of column j is the first row below the diagonal in column j of L.
[[nodiscard]] EliminationTree elimination_tree(const PermutedPattern& pattern);

/// The number of vertices under each vertex, itself included.
[[nodiscard]] std::vector<Index> subtree_sizes(const EliminationTree& tree);

[[nodiscard]] std::vector<Index> child_counts(const EliminationTree& tree);

/// The position of each vertex in the postorder that visits roots and siblings by ascending subtree
/// size, equal sizes by ascending index.
[[nodiscard]] std::vector<Index> postorder(const EliminationTree& tree);

/// The same, but marked children come after their unmarked siblings, next to their parent.
[[nodiscard]] std::vector<Index> relaxed_postorder(const EliminationTree& tree,
                                                   const std::vector<bool>& marked);

/// The tree in which vertex v is called `position[v]`.
[[nodiscard]] EliminationTree relabelled(const EliminationTree& tree,
                                         std::span<const Index> position);

/// The values rearranged so that entry v stands at `position[v]`.
[[nodiscard]] std::vector<Index> moved_to(std::span<const Index> values,
                                          std::span<const Index> position);

}  // namespace orvex
