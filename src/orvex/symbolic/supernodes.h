#pragma once

#include <iterator>
#include <span>
#include <vector>

#include "orvex/symbolic/elimination_tree.h"

namespace orvex {

/// Consecutive columns that are eliminated in one dense front. Lists of supernodes are in
/// postorder; the children of a supernode are linked in ascending order.
struct Supernode {
  Index first = 0;
  Index ncols = 0;
  Index nrow = 0;  ///< Rows of the front, its own columns included, before any column is delayed.
  /// The delayed columns that the front is expected to take at most. More make a factorization
  /// without cascade-break fail, and may let a very large front cascade-break.
  Index delay_capacity = 0;
  Index parent = kNone;
  Index first_child = kNone;
  Index next_sibling = kNone;

  [[nodiscard]] Index end() const { return first + ncols; }
  [[nodiscard]] Index outer_rows() const { return nrow - ncols; }
};

/// The indices of a supernode's children, for a range-based `for`.
class Children {
 public:
  Children(std::span<const Supernode> supernodes, const Supernode& parent)
      : supernodes_(supernodes.data()), current_(parent.first_child) {}

  [[nodiscard]] Children begin() const { return *this; }
  [[nodiscard]] std::default_sentinel_t end() const { return {}; }
  bool operator==(std::default_sentinel_t) const { return current_ == kNone; }
  Index operator*() const { return current_; }
  void operator++() { current_ = supernodes_[current_].next_sibling; }

 private:
  const Supernode* supernodes_;
  Index current_;
};

/// The maximal chains of only children whose columns of L are nested. Only `first`, `ncols` and
/// `parent` are set. The tree must be in postorder.
[[nodiscard]] std::vector<Supernode> fundamental_supernodes(const EliminationTree& tree,
                                                            std::span<const Index> counts);

/// Whether the tree branches often enough for the relaxed postorder to pay.
[[nodiscard]] bool prefer_relaxed_postorder(const EliminationTree& tree);

/// Marks the columns of every fundamental supernode that would be merged into its parent if the two
/// were adjacent.
[[nodiscard]] std::vector<bool> merge_candidate_marks(std::span<const Supernode> fundamental,
                                                      std::span<const Index> counts,
                                                      Index amalg_threshold);

/// The fundamental supernodes after amalgamation. With `relaxed`, parents absorb their children
/// from the top down, which lets one parent take in several siblings.
[[nodiscard]] std::vector<Supernode> find_supernodes(const EliminationTree& tree,
                                                     std::span<const Index> counts,
                                                     Index amalg_threshold, bool relaxed);

}  // namespace orvex
