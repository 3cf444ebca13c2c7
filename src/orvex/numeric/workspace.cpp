#include "orvex/numeric/workspace.h"

namespace orvex {
namespace {

/// In doubles. Larger fronts and blocks are few enough to share the pool's lock, and a worker's own
/// pool keeps whatever it ever held.
constexpr std::size_t kLargeFront = std::size_t{1} << 12;

/// The first slab has room for this many of the largest front; untouched, it costs no memory.
constexpr std::size_t kFrontsExpected = 3;

}  // namespace

void FactorWorkspace::begin(NumericFactor& factor, std::size_t threads, Index largest_front,
                            std::size_t stack_size) {
  front_storage_.reset();
  // Workers that share the tree keep their blocks in the pool, which one slab then serves best.
  const bool shared = threads > 1;
  large_fronts_.reset(kFrontsExpected * DenseFront::storage(largest_front) +
                      (shared ? stack_size : 0));
  workers.resize(threads);
  for (Worker& worker : workers) {
    worker.factor_storage = ArenaWriter(factor.storage);
    worker.small_fronts = BlockPool(front_storage_);
    worker.blocks.reset(shared ? 0 : stack_size);
    // Grown front by front, the buffer would be allocated anew many times over.
    static_cast<void>(
        worker.front.room_for<double>(shared ? kLargeFront : DenseFront::storage(largest_front)));
    worker.handed.parent = kNone;
    worker.statistics = {};
    worker.held = 0;
    worker.most_held = 0;
  }
}

void FactorWorkspace::end(NumericFactor& factor) const {
  factor.statistics = {};
  for (const Worker& worker : workers) {
    factor.statistics.add(worker.statistics);
    factor.statistics.most_held_bytes +=
        static_cast<std::size_t>(worker.most_held) * sizeof(double);
  }
}

/// Small blocks come and go too often to share a lock; large ones are few, and in one pool a worker
/// reuses what another gave back.
bool FactorWorkspace::takes_from_own_pool(std::size_t size) const { return size <= kLargeFront; }

DenseFront FactorWorkspace::acquire_front(Index n, Worker& worker) {
  const std::size_t size = DenseFront::storage(n);
  worker.hold(size);
  if (takes_from_own_pool(size)) return {worker.small_fronts.acquire(size), n};
  return {large_fronts_.acquire(size), n};
}

void FactorWorkspace::release_front(DenseFront front, Worker& worker) {
  const std::size_t size = DenseFront::storage(front.n);
  worker.let_go(size);
  if (takes_from_own_pool(size)) return worker.small_fronts.release(front.data, size);
  large_fronts_.release(front.data, size);
}

DenseFront FactorWorkspace::current_front(Index n, Worker& worker) {
  const std::size_t size = DenseFront::storage(n);
  worker.hold(size);
  if (workers.size() > 1 && size > kLargeFront) return {large_fronts_.acquire(size), n};
  return {worker.front.room_for<double>(size), n};
}

void FactorWorkspace::release_current_front(DenseFront front, Worker& worker) {
  worker.let_go(DenseFront::storage(front.n));
  if (front.n > 0 && front.data != reinterpret_cast<double*>(worker.front.data())) {
    large_fronts_.release(front.data, DenseFront::storage(front.n));
  }
}

std::optional<DenseFront> FactorWorkspace::keep_tail(DenseFront front, Index first,
                                                     Worker& worker) {
  const DenseFront tail{front.storage_of(first), front.n - first};
  // Released by its size, the tail must go back to the pool that it came from.
  if (front.data == reinterpret_cast<double*>(worker.front.data()) ||
      DenseFront::storage(tail.n) <= kLargeFront) {
    return std::nullopt;
  }
  const auto head = static_cast<std::size_t>(tail.data - front.data);
  large_fronts_.release(front.data, head);
  // The tail is given back as a block.
  worker.let_go(DenseFront::storage(front.n) - DenseFront::storage(tail.n));
  return tail;
}

DenseFront FactorWorkspace::acquire_block(Index n, Worker& worker) {
  if (double* storage = worker.blocks.take(DenseFront::storage(n))) {
    worker.hold(DenseFront::storage(n));
    return {storage, n};
  }
  return acquire_front(n, worker);
}

void FactorWorkspace::release_block(DenseFront block, Worker& worker) {
  if (worker.blocks.holds(block.data)) {
    worker.let_go(DenseFront::storage(block.n));
    return worker.blocks.give_back(block.data);
  }
  release_front(block, worker);
}

}  // namespace orvex
