#include "orvex/ordering/quotient_graph/postorder.h"

#include <utility>

namespace orvex::ordering {
namespace {

/// Lays the assembly tree out from its subtree sizes, in sweeps that need no stack.
///
/// The lists, buckets and marks are finished with, so their fields hold the layout.
class TreeLayout {
 public:
  explicit TreeLayout(QuotientWorkspace& graph) : graph_(graph) {}

  Permutation permutation() {
    measure_subtrees();
    const Index first_dense = place_within_parents();
    place_from_roots();
    return list_variables(first_dense);
  }

 private:
  Index size(Index v) const { return graph_.vertices[v].size; }
  Index front_size(Index e) const { return graph_.vertices[e].elements; }
  Index parent(Index v) const { return flip(graph_.vertices[v].start); }
  Index& subtree_size(Index e) { return graph_.vertices[e].length; }
  Index& last_child(Index e) { return graph_.vertices[e].next; }
  Index& subtree_start(Index e) { return graph_.vertices[e].previous; }
  Index& next_position(Index e) { return graph_.vertices[e].mark; }

  /// An element is made after all of its children, so the pivot order runs from leaves to roots.
  void measure_subtrees() {
    for (const Index e : graph_.pivots) {
      subtree_size(e) = size(e);
      last_child(e) = kNone;
      next_position(e) = 0;
    }
    for (const Index e : graph_.pivots) {
      if (parent(e) == kNone) continue;
      subtree_size(parent(e)) += subtree_size(e);
      Index& last = last_child(parent(e));
      if (last == kNone || std::pair(front_size(e), e) > std::pair(front_size(last), last)) {
        last = e;
      }
    }
  }

  /// Places each subtree relative to its parent's, and returns the size of the whole forest.
  Index place_within_parents() {
    Index next_root = 0;
    for (Index e = 0; e < graph_.n(); ++e) {
      if (size(e) == 0) continue;
      const Index above = parent(e);
      if (above != kNone && last_child(above) == e) {
        subtree_start(e) = subtree_size(above) - size(above) - subtree_size(e);
      } else {
        Index& next = above == kNone ? next_root : next_position(above);
        subtree_start(e) = next;
        next += subtree_size(e);
      }
    }
    return next_root;
  }

  void place_from_roots() {
    for (auto e = graph_.pivots.rbegin(); e != graph_.pivots.rend(); ++e) {
      if (parent(*e) != kNone) subtree_start(*e) += subtree_start(parent(*e));
      next_position(*e) = subtree_start(*e) + subtree_size(*e) - size(*e);
    }
  }

  /// The element with which an absorbed variable is eliminated, or `kNone` if it was merged into a
  /// variable that was set aside. Shortens the path that leads there.
  Index element_of(Index v) {
    Index element = parent(v);
    while (element != kNone && size(element) == 0) element = parent(element);
    while (v != element) v = flip(std::exchange(graph_.vertices[v].start, flip(element)));
    return element;
  }

  Permutation list_variables(Index next_dense) {
    Permutation perm(graph_.n());
    for (Index v = 0; v < graph_.n(); ++v) {
      if (size(v) > 0) {
        perm[subtree_start(v) + subtree_size(v) - 1] = v;
        continue;
      }
      const Index element = parent(v) == kNone ? kNone : element_of(v);
      if (element == kNone) {
        perm[next_dense++] = v;
      } else {
        perm[next_position(element)++] = v;
      }
    }
    return perm;
  }

  QuotientWorkspace& graph_;
};

}  // namespace

Permutation postorder_permutation(QuotientWorkspace graph) {
  return TreeLayout(graph).permutation();
}

}  // namespace orvex::ordering
