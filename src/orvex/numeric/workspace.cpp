#include "orvex/numeric/workspace.h"

namespace orvex {
namespace {

/// In doubles; a front of this size no longer fits one core's cache.
constexpr std::size_t kLargeFront = std::size_t{1} << 16;

}  // namespace

void FactorWorkspace::begin(NumericFactor& factor, std::size_t threads) {
  front_storage_.reset();
  large_fronts_ = BlockPool(front_storage_);
  workers.resize(threads);
  for (Worker& worker : workers) {
    worker.factor_storage = ArenaWriter(factor.storage);
    worker.small_fronts = BlockPool(front_storage_);
    worker.statistics = {};
  }
}

void FactorWorkspace::end(NumericFactor& factor) const {
  factor.statistics = {};
  for (const Worker& worker : workers) factor.statistics.add(worker.statistics);
}

DenseFront FactorWorkspace::acquire_front(Index n, Worker& worker) {
  const std::size_t size = DenseFront::storage(n);
  if (size <= kLargeFront) return {worker.small_fronts.acquire(size), n};
  const std::lock_guard lock(large_fronts_mutex_);
  return {large_fronts_.acquire(size), n};
}

void FactorWorkspace::release_front(DenseFront front, Worker& worker) {
  const std::size_t size = DenseFront::storage(front.n);
  if (size <= kLargeFront) return worker.small_fronts.release(front.data, size);
  const std::lock_guard lock(large_fronts_mutex_);
  large_fronts_.release(front.data, size);
}

}  // namespace orvex
