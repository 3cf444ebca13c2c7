/*
 * Walks from the head's line to the line of its largest off-diagonal entry and onward, trying at
 * each move the current diagonal, the next one, then the 2×2 block on both.
 */
#include "orvex/dense/rook_search.h"

#include <algorithm>
#include <cmath>

namespace orvex {
namespace {

constexpr int kMostMoves = 8;

// Needs p < q, since `front(q, p)` reads the lower triangle, and both lines current.
bool is_stable_pair(const LazyFront& front, Index p, Index q, double pivtol) {
  const PivotBlock block{front(p, p), front(q, p), front(q, q)};
  return block.is_stable(pivtol, front.largest_outside_block(p, q),
                         front.largest_outside_block(q, p));
}

}  // namespace

std::optional<RookPivot> rook_search(LazyFront& front, Index end, const PivotSettings& settings) {
  // The solves would skip a pivot of at most `zero_tol`, so it rescues nothing.
  const auto is_stable_single = [&](Index q, double largest) {
    const double size = std::abs(front(q, q));
    // Lines from `end` on may be walked through but not chosen. With pivtol 1e-8 and largest 1e6,
    // the diagonal must reach 0.01.
    return q < end && size >= settings.pivtol * largest && size > settings.zero_tol;
  };
  Index line = front.head();
  LazyFront::Peak peak = front.peak(line);
  if (peak.magnitude == 0.0) return std::nullopt;
  for (int move = 0; move < kMostMoves; ++move) {
    if (is_stable_single(line, peak.magnitude)) return RookPivot{line};
    const Index next = peak.index;
    const LazyFront::Peak next_peak = front.peak(next);
    if (is_stable_single(next, next_peak.magnitude)) return RookPivot{next};
    // Both lines share the entry followed, so the next peak cannot be smaller: this passes only
    // when that entry is the largest of both.
    if (line < end && next < end && next_peak.magnitude <= peak.magnitude &&
        is_stable_pair(front, std::min(line, next), std::max(line, next), settings.pivtol)) {
      return RookPivot{line, next};
    }
    if (next_peak.index == line) break;  // The search would only go back and forth.
    line = next;
    peak = next_peak;
  }
  return std::nullopt;
}

}  // namespace orvex
