/*
 * Checks where a FactorWorkspace places dense fronts by testing whether their storage overlaps.
 * Blocks and the current front share a worker's memory, so the order of the acquire, hold and
 * release calls is itself what is tested.
 */
#include "orvex/numeric/workspace.h"

#include <gmock/gmock.h>

#include <utility>

namespace orvex {
namespace {

// Treats each front as a half-open range of storage(n) entries, so two that merely touch do not
// overlap.
bool overlap(DenseFront a, DenseFront b) {
  return a.data < b.data + DenseFront::storage(b.n) && b.data < a.data + DenseFront::storage(a.n);
}

TEST(FactorWorkspace, FormsTheParentOfABlockInTheBufferOnTheStackAndKeepsWhatOpensAboveIt) {
  NumericFactor factor;
  FactorWorkspace workspace;
  workspace.begin(factor, 1, 32, 4096);
  workspace.blocks.assign(2, {});
  Worker& worker = workspace.workers.front();
  workspace.release_block(workspace.acquire_block(40, worker), worker);  // as a first pass would

  const DenseFront child = workspace.current_front(24, worker);
  workspace.blocks[0] = workspace.hold_block(0, child, 16, worker);
  const DenseFront front = workspace.current_front(24, worker);
  EXPECT_FALSE(overlap(front, child)) << "the block stays where it was made";
  // The exchange leaves an empty front in the slot, so blocks no longer refers to released
  // storage.
  workspace.release_block(std::exchange(workspace.blocks[0], {}), worker);
  EXPECT_FALSE(overlap(workspace.current_front(32, worker), front)) << "the buffer is free again";

  // The front's parent takes its children's blocks as they are made, and opens above it.
  const DenseFront parent = workspace.acquire_block(30, worker);
  // The parent is acquired while the front is still held.
  workspace.release_current_front(front, worker);
  EXPECT_FALSE(overlap(workspace.acquire_block(30, worker), parent));
}

}  // namespace
}  // namespace orvex
