/*
 * Checks, by comparing addresses, a stack of doubles that rounds pieces to lines of 8 and a pool
 * that merges released blocks, so each expectation depends on the calls before it.
 */
#include "orvex/numeric/arena.h"

#include <gmock/gmock.h>

namespace orvex {
namespace {

TEST(BlockStack, GivesBackEverythingAboveAPiece) {
  BlockStack stack;
  stack.reset(64);
  double* first = stack.take(8);
  double* second = stack.take(5);
  double* third = stack.take(8);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(second, first + 8);
  EXPECT_EQ(third, second + 8) << "pieces stay aligned to a cache line";
  // The 5 counts as 8, so the top is at 24, and 24 + 48 = 72 exceeds 64.
  EXPECT_EQ(stack.take(48), nullptr) << "past the reserve";

  stack.give_back(second);
  EXPECT_EQ(stack.take(16), second);
  stack.give_back(first);
  stack.give_back(second);  // Already given back with the first.
  EXPECT_EQ(stack.take(64), first);
  EXPECT_TRUE(stack.holds(first + 63));
  EXPECT_FALSE(stack.holds(first + 64));
}

TEST(BlockStack, KeepsAPieceAboveThoseGivenBackAndSettlesItOntoTheRest) {
  BlockStack stack;
  stack.reset(64);
  EXPECT_FALSE(stack.fits(8)) << "a new stack has touched nothing";
  double* first = stack.take(8);
  double* second = stack.take(16);
  double* front = stack.take(24);
  stack.give_back(second, front);
  EXPECT_EQ(stack.take(8), front + 24) << "the kept piece stays on top";
  // This piece ended at 48 + 8 = 56, the highest top in this test, which the `fits` checks below
  // measure against.
  stack.give_back(front + 24);

  double* settled = stack.settle(front, 12);
  EXPECT_EQ(settled, second) << "right above the first piece, whose contents stay";
  double* taken = stack.take(8);
  EXPECT_EQ(taken, second + 16) << "the settled piece is rounded to whole lines";
  // The top is now 8 + 16 + 8 = 32, and 32 + 8 stays within 56, while 32 + 48 does not.
  EXPECT_TRUE(stack.fits(8)) << "below the highest top so far";
  EXPECT_FALSE(stack.fits(48));

  stack.give_back_only(settled);
  EXPECT_EQ(stack.take(8), taken + 8) << "the space below a piece waits for it";
  // With the settled piece already given back, the top drops past both, to 8.
  stack.give_back(taken);
  EXPECT_EQ(stack.take(8), second) << "and is reused once it goes";
  stack.give_back(first);
  EXPECT_TRUE(stack.fits(56));
  EXPECT_FALSE(stack.fits(64)) << "never touched";
}

TEST(ExtentPool, JoinsBlocksGivenBackInAnyOrder) {
  ExtentPool pool;
  pool.reset(3 * 1024);
  double* a = pool.acquire(1024);
  double* b = pool.acquire(1024);
  double* c = pool.acquire(1024);
  EXPECT_EQ(b, a + 1024);
  EXPECT_EQ(c, b + 1024);
  pool.release(c, 1024);
  pool.release(a, 1024);
  // The middle block touches both free neighbours, so its release must merge on both sides.
  pool.release(b, 1024);
  EXPECT_EQ(pool.acquire(3 * 1024), a) << "the three blocks are one again";

  pool.reset(1024);
  EXPECT_EQ(pool.acquire(2048), a) << "a reset keeps the slab";
  // Only 1024 of the slab's 3072 doubles remain, too few for this request.
  double* more = pool.acquire(4096);
  EXPECT_TRUE(more < a || more >= a + 3 * 1024) << "a new slab";
}

}  // namespace
}  // namespace orvex
