/*
 * Builds the adjacency storage of the quotient graph and compacts it. The builder copies the
 * neighbours of each vertex back to back into one array, and the vertex records where its stretch
 * starts and how long it is; vertices with no neighbours or too many end up without a list.
 * Compaction rewrites those starts, so positions and spans taken before it no longer hold.
 */
#include "orvex/ordering/quotient_graph/workspace.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "base/extrema.h"

namespace orvex::ordering {
namespace {

constexpr std::int64_t kLargestIndex = std::numeric_limits<Index>::max();

Index dense_threshold(Index n, double dense) {
  constexpr double kSmallestThreshold = 16;
  // A negative `dense` sets aside only vertices joined to all others: with n = 10 the threshold is
  // 8, which degree 9 exceeds.
  if (dense < 0) return std::max(n - 2, 0);
  const double threshold = base::max_ignoring_nan(dense * std::sqrt(n), kSmallestThreshold);
  return static_cast<Index>(std::min<double>(threshold, n));
}

/// One slot per vertex lets any new element fit; a further fifth keeps garbage collections rare.
std::int64_t with_elbow_room(std::int64_t entries, Index n) { return entries + entries / 5 + n; }

}  // namespace

void QuotientWorkspace::collect_garbage() {
  // Each live list trades its first entry for its flipped owner, so one sweep can tell them apart.
  for (Index v = 0; v < n(); ++v) {
    Index& start = vertices[v].start;
    if (start >= 0) start = std::exchange(lists[start], flip(v));
  }
  Index target = 0;
  for (Index source = 0; source < used;) {
    // A list entry is nonnegative, so its flip is negative and it is skipped as garbage. A marker
    // flips back to its owner: vertex 3 is marked -5, and flip(-5) is 3.
    const Index owner = flip(lists[source++]);
    if (owner < 0) continue;
    QuotientVertex& vertex = vertices[owner];
    // Until now the start held the list's displaced first entry, which returns here. `target`
    // stays behind `source`, so no unread entry is overwritten.
    lists[target] = std::exchange(vertex.start, target);
    ++target;
    for (Index left = vertex.length - 1; left > 0; --left) lists[target++] = lists[source++];
  }
  used = target;
}

OrError<QuotientWorkspace> build_quotient_workspace(const CscPatternView& pattern, double dense) {
  const OrderingError overflow{OrderingError::Kind::IndexOverflow};
  const Index n = pattern.n();
  if (n == kLargestIndex) return base::Unexpected{overflow};

  QuotientWorkspace graph;
  graph.vertices.reserve(n);
  graph.pivots.reserve(n);
  graph.lists = std::make_unique_for_overwrite<Index[]>(with_elbow_room(pattern.col_ptr()[n], n));
  const Index threshold = dense_threshold(n, dense);
  Index used = 0;
  for (Index v = 0; v < n; ++v) {
    const Index start = used;
    pattern.for_each_neighbour(v, [&](Index u) { graph.lists[used++] = u; });
    const Index degree = used - start;
    QuotientVertex vertex{.start = start,
                          .length = degree,
                          .elements = 0,
                          .size = 1,
                          .degree = degree,
                          .mark = 1,
                          .next = kNone,
                          .previous = kNone};
    if (degree == 0) {
      vertex.start = kNone;
      graph.pivots.push_back(v);
    } else if (degree > threshold) {
      // The copied neighbours stay in `lists` without an owner until a garbage collection drops
      // them.
      vertex.start = kNone;
      vertex.size = 0;
      ++graph.dense_count;
    }
    graph.vertices.push_back(vertex);
  }

  const std::int64_t capacity = with_elbow_room(used, n);
  if (capacity > kLargestIndex) return base::Unexpected{overflow};
  graph.used = used;
  graph.capacity = static_cast<Index>(capacity);
  return graph;
}

}  // namespace orvex::ordering
