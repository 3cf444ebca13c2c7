/*
 * Each front's slot pairs an atomic flag for its turn with a cursor over its children, which
 * follows the sibling links of the supernodes. A runner takes the turn, advances the cursor past
 * each block it adds, and gives the turn back; `reset` must come before the runners start.
 */
#include "orvex/numeric/gathering_turns.h"

#include <algorithm>
#include <thread>

#include "base/check.h"

namespace orvex {

void GatheringTurns::reset(std::span<const Supernode> supernodes, std::span<const Index> fronts,
                           std::size_t runners) {
  // Only a view is kept, and `advance` reads it, so the supernodes must outlive the run.
  supernodes_ = supernodes;
  if (size_ != supernodes.size()) {
    slots_ = std::make_unique<Slot[]>(supernodes.size());
    size_ = supernodes.size();
  }
  for (std::size_t s = 0; s < size_; ++s) {
    slots_[s].shared = false;
    slots_[s].next.store(supernodes[s].first_child, std::memory_order_relaxed);
    slots_[s].taken.store(false, std::memory_order_relaxed);
    slots_[s].ready.store(false, std::memory_order_relaxed);
  }
  for (const Index front : fronts) slots_[front].shared = true;
  held_.resize(runners);
  for (std::vector<Index>& held : held_) held.clear();
}

bool GatheringTurns::try_take(Index front, std::size_t runner) {
  // The exchange yields the old flag, so a runner that already holds the turn also fails here, and
  // would spin forever in `take`.
  if (slots_[front].taken.exchange(true)) return false;
  held_[runner].push_back(front);
  return true;
}

void GatheringTurns::take(Index front, std::size_t runner) {
  while (!try_take(front, runner)) std::this_thread::yield();
}

void GatheringTurns::give_back(Index front, std::size_t runner) {
  std::vector<Index>& fronts = held_[runner];
  const auto held = std::find(fronts.begin(), fronts.end(), front);
  base::check(held != fronts.end(), "a turn is given back by a worker that does not hold it");
  fronts.erase(held);
  // Sequentially consistent, like the ready flags: if a child is marked ready before its worker
  // fails to take the turn, the holder's check after this store sees it.
  slots_[front].taken.store(false);
}

bool GatheringTurns::holds(Index front, std::size_t runner) const {
  return std::find(held_[runner].begin(), held_[runner].end(), front) != held_[runner].end();
}

void GatheringTurns::advance(Index front) {
  // Must not be called once the cursor is `kNone`, which indexes no supernode.
  slots_[front].next.store(supernodes_[slots_[front].next.load()].next_sibling);
}

bool GatheringTurns::next_is_ready(Index front) const {
  const Index child = next(front);
  return child != kNone && slots_[child].ready.load();
}

}  // namespace orvex
