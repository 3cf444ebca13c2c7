#pragma once

#include <memory>
#include <span>
#include <vector>

#include "orvex/ordering/ordering.h"

namespace orvex::ordering {

/// An involution that maps the indices to the numbers below `kNone`, and `kNone` to itself.
constexpr Index flip(Index x) { return -x - 2; }

/// One vertex of the quotient graph: a variable that waits for elimination, an element that stands
/// for the clique its elimination made, or one of either that another vertex has absorbed.
///
/// The elimination visits vertices in no useful order, so each keeps to half a cache line.
struct alignas(32) QuotientVertex {
  /// Where its list begins; `kNone` without a list; flip(absorber) once absorbed.
  Index start;
  Index length;
  /// A variable's list begins with this many elements. An element keeps its front size here.
  Index elements;
  /// The variables it stands for: 0 if absorbed or dense, negated while in the new element.
  Index size;
  /// A bound on a variable's external degree; the summed size of an element's variables.
  Index degree;
  /// Scratch that is valid from the elimination's current stamp upward; 0 for a dead element.
  Index mark;
  Index next;      ///< In its bucket.
  Index previous;  ///< In its bucket; flip(bucket) at the front.
};

/// The graph of a partly eliminated symmetric matrix, in no more space than the matrix took.
struct QuotientWorkspace {
  std::vector<QuotientVertex> vertices;
  std::unique_ptr<Index[]> lists;  ///< All adjacency lists, then free space.
  Index capacity = 0;
  Index used = 0;
  Index dense_count = 0;
  std::vector<Index> pivots;  ///< The elements, in the order in which they were made.

  [[nodiscard]] Index n() const { return static_cast<Index>(vertices.size()); }

  [[nodiscard]] std::span<Index> list(const QuotientVertex& vertex) const {
    return {lists.get() + vertex.start, static_cast<std::size_t>(vertex.length)};
  }

  /// Slides the live lists to the front, which leaves room for at least n further entries.
  void collect_garbage();
};

/// Copies the pattern, eliminates the isolated vertices and sets the dense ones aside (see
/// `AmdOptions::dense`). The variables that remain are those with a list.
[[nodiscard]] OrError<QuotientWorkspace> build_quotient_workspace(const CscPatternView& pattern,
                                                                  double dense);

}  // namespace orvex::ordering
