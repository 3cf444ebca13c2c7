#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include "orvex/ordering/quotient_graph/workspace.h"

namespace orvex::ordering {

/// The candidates for the next pivot, in last-in-first-out lists threaded through the vertices.
class Buckets {
 public:
  Buckets(QuotientWorkspace& graph, std::size_t count)
      : vertices_(graph.vertices.data()), front_(count, kNone), occupied_(count / kWordBits + 1) {}

  void push(Index v, Index bucket) {
    const Index second = front_[bucket];
    vertices_[v].next = second;
    vertices_[v].previous = flip(bucket);
    front_[bucket] = v;
    if (second != kNone) {
      vertices_[second].previous = v;
    } else {
      occupied_[bucket / kWordBits] |= std::uint64_t{1} << (bucket % kWordBits);
    }
    lowest_ = std::min(lowest_, bucket);
  }

  void remove(const QuotientVertex& vertex) {
    const Index next = vertex.next;
    const Index previous = vertex.previous;
    if (next != kNone) vertices_[next].previous = previous;
    (previous >= 0 ? vertices_[previous].next : front_[flip(previous)]) = next;
  }

  /// The first bucket that holds a vertex. There must be one.
  Index lowest() {
    while (front_[lowest_] == kNone) {
      std::size_t word = lowest_ / kWordBits;
      occupied_[word] &= ~(std::uint64_t{1} << (lowest_ % kWordBits));
      while (occupied_[word] == 0) ++word;
      lowest_ = static_cast<Index>(word * kWordBits) + std::countr_zero(occupied_[word]);
    }
    return lowest_;
  }

  [[nodiscard]] Index front(Index bucket) const { return front_[bucket]; }

 private:
  static constexpr unsigned kWordBits = 64;

  QuotientVertex* vertices_;
  std::vector<Index> front_;
  /// One bit per bucket, cleared when it is found empty: fill scores leave long gaps to search.
  std::vector<std::uint64_t> occupied_;
  Index lowest_ = 0;
};

}  // namespace orvex::ordering
