#include "orvex/numeric/workspace.h"

#include <algorithm>

#include "base/check.h"

namespace orvex {
namespace {

/// In doubles. Larger fronts and blocks are few enough to share the pool's lock, and a worker's own
/// pool keeps whatever it ever held.
constexpr std::size_t kLargeFront = std::size_t{1} << 12;

/// The first slab has room for this many of the largest front; untouched, it costs no memory.
constexpr std::size_t kFrontsExpected = 3;

/// The trailing block of order m of a front, written from `target` on in a front's layout. The
/// target may lie below the block in the same storage: column by column, the copy then never
/// reaches what it is yet to read, since a front takes at least the storage of a smaller one.
DenseFront copy_trailing_block(DenseFront front, Index m, double* target) {
  const DenseFront block{target, m};
  const Index offset = front.n - m;
  for (Index j = 0; j < m; ++j) {
    const double* source = front.column(offset + j) + offset;
    double* column = block.column(j);
    std::copy(source + j, source + m, column + j);
    std::fill(column + m, column + padded(m), 0.0);
  }
  return block;
}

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
    worker.held_block = kNone;
    worker.stacked_front = {};
    worker.statistics = {};
    worker.doubtful = {};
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

DenseFront FactorWorkspace::current_front(Index n, Worker& worker, bool may_stack) {
  const std::size_t size = DenseFront::storage(n);
  if (workers.size() > 1 && size > kLargeFront) {
    worker.hold(size);
    return {large_fronts_.acquire(size), n};
  }
  if (worker.held_block != kNone) {
    // The front goes where the block that it reads would have gone, if that touches no memory
    // that the stack has not: on the stack, or in the pool if the block would have left the stack.
    if (may_stack && worker.blocks.fits(size)) {
      worker.hold(size);
      worker.stacked_front = {worker.blocks.take(size), n};
      return worker.stacked_front;
    }
    if (!worker.blocks.has_room(DenseFront::storage(worker.held_order))) {
      return acquire_front(n, worker);
    }
    move_held_block(worker);
  }
  worker.hold(size);
  return {worker.front.room_for<double>(size), n};
}

void FactorWorkspace::release_current_front(DenseFront front, Worker& worker) {
  if (front.n == 0) return;
  if (holds_in_buffer(front, worker)) return worker.let_go(DenseFront::storage(front.n));
  if (front.data == worker.stacked_front.data) {
    // The front of a parent may have opened above it.
    worker.stacked_front = {};
    worker.let_go(DenseFront::storage(front.n));
    return worker.blocks.give_back_only(front.data);
  }
  release_block(front, worker);
}

DenseFront FactorWorkspace::make_current(DenseFront block, Worker& worker) {
  if (worker.blocks.holds(block.data)) worker.stacked_front = block;
  return block;
}

bool FactorWorkspace::holds_in_buffer(DenseFront front, const Worker& worker) const {
  return front.data == reinterpret_cast<const double*>(worker.front.data());
}

std::optional<DenseFront> FactorWorkspace::keep_tail(DenseFront front, Index first,
                                                     Worker& worker) {
  const DenseFront tail{front.storage_of(first), front.n - first};
  // Released by its size, the tail must go back to the pool that it came from.
  if (holds_in_buffer(front, worker) || worker.blocks.holds(front.data) ||
      DenseFront::storage(tail.n) <= kLargeFront) {
    return std::nullopt;
  }
  const auto head = static_cast<std::size_t>(tail.data - front.data);
  large_fronts_.release(front.data, head);
  // The tail is given back as a block.
  worker.let_go(DenseFront::storage(front.n) - DenseFront::storage(tail.n));
  return tail;
}

DenseFront FactorWorkspace::hold_block(Index s, DenseFront front, Index order, Worker& worker) {
  if (holds_in_buffer(front, worker)) {
    worker.held_block = s;
    worker.held_order = order;
  }
  if (front.data == worker.stacked_front.data) worker.stacked_front = {};
  return front;
}

DenseFront FactorWorkspace::move_block(DenseFront front, Index order, Worker& worker) {
  if (front.data == worker.stacked_front.data) {
    worker.stacked_front = {};
    worker.let_go(DenseFront::storage(front.n) - DenseFront::storage(order));
    return copy_trailing_block(front, order,
                               worker.blocks.settle(front.data, DenseFront::storage(order)));
  }
  const DenseFront block = copy_trailing_block(front, order, acquire_block(order, worker).data);
  release_current_front(front, worker);
  return block;
}

/// Copies the block that the worker's buffer holds onto the stack, or wherever blocks go.
void FactorWorkspace::move_held_block(Worker& worker) {
  DenseFront& held = blocks[worker.held_block];
  worker.held_block = kNone;
  worker.let_go(DenseFront::storage(held.n));
  held =
      copy_trailing_block(held, worker.held_order, acquire_block(worker.held_order, worker).data);
}

DenseFront FactorWorkspace::acquire_block(Index n, Worker& worker) {
  if (double* storage = worker.blocks.take(DenseFront::storage(n))) {
    worker.hold(DenseFront::storage(n));
    return {storage, n};
  }
  return acquire_front(n, worker);
}

void FactorWorkspace::release_block(DenseFront block, Worker& worker) {
  if (holds_in_buffer(block, worker)) {
    worker.held_block = kNone;
    return worker.let_go(DenseFront::storage(block.n));
  }
  if (worker.blocks.holds(block.data)) {
    worker.let_go(DenseFront::storage(block.n));
    return worker.blocks.give_back(block.data, worker.stacked_front.data);
  }
  release_front(block, worker);
}

}  // namespace orvex
