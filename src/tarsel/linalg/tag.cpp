#include "tarsel/linalg/tag.h"

#include <atomic>

namespace tarsel {

Tag Tag::next() {
  // Each thread counts through a block of its own, so threads meet only once per block.
  constexpr std::uint64_t kBlockSize = std::uint64_t{1} << 16;
  static std::atomic<std::uint64_t> blocks_taken = 0;
  thread_local std::uint64_t last = 0;

  if (last % kBlockSize == 0) {
    last = kBlockSize * blocks_taken.fetch_add(1, std::memory_order_relaxed);
  }
  return Tag{++last};
}

}  // namespace tarsel
