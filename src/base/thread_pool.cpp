/*
 * Runs loops, pools and task groups on TBB if the process has workers, and on the calling thread
 * otherwise. parallel_for, ThreadPool::run and the TaskGroup constructor each ask
 * scheduler_usable, whose first call starts the workers. A flag raised in a forked child turns all
 * later questions to no.
 */
#include "base/thread_pool.h"

#include <pthread.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <vector>

#include "base/worker_threads.h"

namespace base {
namespace {

std::atomic<bool> workers_lost_in_fork = false;

/// The workers that this process has. Everything that could use one asks first, which starts them.
int worker_count() {
  // Registered before the workers start, so that a fork after that raises the flag in the child.
  [[maybe_unused]] static const int watching =
      pthread_atfork(nullptr, nullptr, [] { workers_lost_in_fork = true; });
  // Must precede the static below, which in a child would still hold the parent's count.
  if (workers_lost_in_fork) return 0;
  static const int started = start_workers(available_threads() - 1);
  return started;
}

bool scheduler_usable() { return worker_count() > 0; }

}  // namespace

int available_threads() {
  static const int count = std::max(1, tbb::info::default_concurrency());
  return workers_lost_in_fork ? 1 : count;
}

void parallel_for(std::size_t count, FunctionRef<void(std::size_t)> body) {
  // The count is tested first, so a loop of one iteration starts no workers.
  if (count > 1 && scheduler_usable()) {
    tbb::this_task_arena::isolate([&] { tbb::parallel_for(std::size_t{0}, count, body); });
    return;
  }
  for (std::size_t i = 0; i < count; ++i) body(i);
}

struct ThreadPool::Arena : tbb::task_arena {
  using tbb::task_arena::task_arena;
};

ThreadPool::ThreadPool(int threads) : threads_(std::max(1, threads)) {}
ThreadPool::ThreadPool(ThreadPool&&) noexcept = default;
ThreadPool& ThreadPool::operator=(ThreadPool&&) noexcept = default;

ThreadPool::~ThreadPool() {
  // Closing an inherited arena would wait for locks that the parent's workers held.
  if (workers_lost_in_fork) [[maybe_unused]]
    const Arena* abandoned = arena_.release();
}

void ThreadPool::run(FunctionRef<void()> work) {
  if (!scheduler_usable()) return work();
  // The extra slot is for the calling thread: with 8 threads wanted and 3 workers, the arena gets
  // 4.
  if (!arena_) arena_ = std::make_unique<Arena>(std::min(threads_, worker_count() + 1));
  arena_->execute(work);
}

struct TaskGroup::Tasks {
  // Filled at construction or not at all, so a group keeps to one way of running its tasks.
  std::optional<tbb::task_group> parallel;
  std::vector<std::function<void()>> serial;
};

TaskGroup::TaskGroup() : tasks_(std::make_unique<Tasks>()) {
  if (scheduler_usable()) tasks_->parallel.emplace();
}

TaskGroup::~TaskGroup() {
  // Serial tasks that nobody waited for are destroyed without running.
  if (!tasks_->parallel) return;
  tasks_->parallel->cancel();
  try {
    tasks_->parallel->wait();
  } catch (...) {
    // Nobody waited, so another exception is already on its way.
  }
}

void TaskGroup::run(std::function<void()> task) {
  if (tasks_->parallel) {
    tasks_->parallel->run(std::move(task));
  } else {
    tasks_->serial.push_back(std::move(task));
  }
}

void TaskGroup::wait() {
  if (tasks_->parallel) tasks_->parallel->wait();
  while (!tasks_->serial.empty()) {
    // The task is moved out and removed before it runs, because it may add tasks to this vector
    // and so reallocate it. The newest goes first.
    const std::function<void()> task = std::move(tasks_->serial.back());
    tasks_->serial.pop_back();
    task();
  }
}

}  // namespace base
