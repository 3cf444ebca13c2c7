// The memory of `DenseVector` objects: each thread keeps a short list of freed ones for reuse.

#include <cstddef>
#include <new>

#include "tarsel/linalg/dense_vector.h"

namespace tarsel {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
constexpr bool kAddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool kAddressSanitizer = false;
#endif

/// Reuse would hide dangling pointers from the sanitizer.
constexpr std::size_t kPoolCapacity = kAddressSanitizer ? 0 : 256;

struct FreeBlock {
  FreeBlock* next;
};

/// It has no destructor, so vectors that outlive the thread's `PoolKeeper` can still consult it.
struct Pool {
  FreeBlock* first = nullptr;
  std::size_t room = 0;

  void* take() {
    FreeBlock* block = first;
    first = block->next;
    ++room;
    return block;
  }
};

thread_local Pool pool;

/// Opens the thread's pool, and empties and closes it when the thread ends.
struct PoolKeeper {
  PoolKeeper() { pool.room = kPoolCapacity; }
  ~PoolKeeper() {
    while (pool.first != nullptr) ::operator delete(pool.take());
    pool.room = 0;
  }
};

}  // namespace

void* DenseVector::operator new(std::size_t size) {
  if (pool.first != nullptr) return pool.take();
  thread_local const PoolKeeper keeper;
  return ::operator new(size);
}

void DenseVector::operator delete(void* memory) noexcept {
  if (pool.room == 0) return ::operator delete(memory);
  pool.first = new (memory) FreeBlock{pool.first};
  --pool.room;
}

}  // namespace tarsel
