#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "orvex/symbolic/supernodes.h"

namespace orvex {

/// Who may add a child's contribution block to the open front of its parent, when the children of
/// one front are factored by several workers. A block is added only by the holder of the front's
/// turn, and only after those of its elder siblings, so that every entry of the front receives its
/// sums in the children's order, as on one thread. A block that is made out of turn waits.
///
/// A worker that finds a block waiting after it gives the turn back takes the turn again, so no
/// block waits once every worker that made one has left.
class GatheringTurns {
 public:
  /// Every turn free, every front next expecting its first child, and no block waiting. Only the
  /// `fronts` share their children among workers.
  void reset(std::span<const Supernode> supernodes, std::span<const Index> fronts,
             std::size_t runners);

  [[nodiscard]] bool shares_children(Index front) const { return slots_[front].shared; }

  /// Whether the runner now holds the turn of the front; it fails only if another holds it.
  [[nodiscard]] bool try_take(Index front, std::size_t runner);
  /// Waits until the turn of the front is free, and takes it.
  void take(Index front, std::size_t runner);
  void give_back(Index front, std::size_t runner);
  [[nodiscard]] bool holds(Index front, std::size_t runner) const;
  /// The fronts whose turn the runner holds, the latest taken last.
  [[nodiscard]] std::span<const Index> held(std::size_t runner) const { return held_[runner]; }

  /// The child whose block the front takes next, or `kNone` once it has taken all. Only the holder
  /// of the turn moves it on.
  [[nodiscard]] Index next(Index front) const { return slots_[front].next.load(); }
  /// Moves on to the next child once the expected one is added.
  void advance(Index front);

  /// Says that the block of a child is ready, to be added in its turn.
  void mark_ready(Index child) { slots_[child].ready.store(true); }
  /// Whether the block that the front takes next is ready.
  [[nodiscard]] bool next_is_ready(Index front) const;

 private:
  struct Slot {
    bool shared = false;              ///< As a parent: whether its children take turns.
    std::atomic<Index> next = kNone;  ///< As a parent.
    std::atomic<bool> taken = false;  ///< As a parent: its turn.
    std::atomic<bool> ready = false;  ///< As a child: its block.
  };

  std::span<const Supernode> supernodes_;
  std::unique_ptr<Slot[]> slots_;
  std::size_t size_ = 0;
  /// Per runner, which alone reads and writes its own.
  std::vector<std::vector<Index>> held_;
};

}  // namespace orvex
