#include "orvex/dense/aligned_buffer.h"

#include <sys/mman.h>

namespace orvex {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

}  // namespace

AlignedBuffer::AlignedBuffer(std::size_t bytes, bool huge_pages) : size_(bytes) {
  const bool huge = huge_pages && bytes >= 2 * kHugePage;
  const std::size_t alignment = huge ? kHugePage : kAlignment;
  std::size_t space = bytes + alignment;
  block_ = std::make_unique_for_overwrite<std::byte[]>(space);
  void* start = block_.get();
  data_ = static_cast<std::byte*>(std::align(alignment, bytes, start, space));
#ifdef MADV_HUGEPAGE
  // Far fewer page faults, and fewer TLB misses along the rows of a front.
  if (huge) madvise(data_, bytes, MADV_HUGEPAGE);
#endif
}

}  // namespace orvex
