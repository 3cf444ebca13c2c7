#include "base/worker_threads.h"

#include <pthread.h>
#include <sys/mman.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <vector>

namespace base {
namespace {

/// The address space that the allocators reserve for each thread.
constexpr std::size_t kHeapBytes = std::size_t{72} << 20;

/// Workers that another user of the scheduler keeps busy are not waited for.
constexpr std::chrono::milliseconds kLongestWait{100};

/// Takes what a worker would take: a thread with its stack, and room for a heap.
struct StandIn {
  pthread_t thread;
  void* heap;
};

void* wait_at(void* gate) {
  const std::lock_guard passing(*static_cast<std::mutex*>(gate));
  return nullptr;
}

/// How many of `wanted` stand-ins the system grants at the same time.
int count_granted(int wanted) {
  std::vector<StandIn> granted;
  granted.reserve(wanted);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(
      &attributes, tbb::global_control::active_value(tbb::global_control::thread_stack_size));
  std::mutex gate;
  gate.lock();
  while (std::ssize(granted) < wanted) {
    StandIn next{.heap = mmap(nullptr, kHeapBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)};
    if (next.heap == MAP_FAILED) break;
    if (pthread_create(&next.thread, &attributes, wait_at, &gate) != 0) {
      munmap(next.heap, kHeapBytes);
      break;
    }
    granted.push_back(next);
  }
  gate.unlock();
  for (const StandIn& stand_in : granted) {
    pthread_join(stand_in.thread, nullptr);
    munmap(stand_in.heap, kHeapBytes);
  }
  pthread_attr_destroy(&attributes);
  return static_cast<int>(granted.size());
}

/// Holds each thread that takes a task until all have come, so that every one has to start.
void assemble(int threads) {
  const auto deadline = std::chrono::steady_clock::now() + kLongestWait;
  std::mutex mutex;
  std::condition_variable complete;
  int present = 0;
  const auto attend = [&](int /*task*/) {
    claim_thread_storage();
    std::unique_lock lock(mutex);
    if (++present == threads) complete.notify_all();
    complete.wait_until(lock, deadline, [&] { return present == threads; });
  };
  tbb::parallel_for(0, threads, attend, tbb::simple_partitioner());
}

}  // namespace

void claim_thread_storage() {
  [[maybe_unused]] thread_local volatile const int claimed = std::uncaught_exceptions();
}

int start_workers(int wanted) {
  const int granted = count_granted(wanted);
  // Near a limit, half of what is left stays free for the work itself.
  const int workers = granted == wanted ? wanted : granted / 2;
  if (workers == 0) return 0;
  // Both objects last as long as the process; with the last arena the workers would end.
  if (workers < wanted) {
    [[maybe_unused]] static const auto* limit =
        new tbb::global_control(tbb::global_control::max_allowed_parallelism, workers + 1);
  }
  static auto* arena = new tbb::task_arena(workers + 1);
  arena->execute([&] { assemble(workers + 1); });
  return workers;
}

}  // namespace base
