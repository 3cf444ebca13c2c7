#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "base/function_ref.h"

/// The one wrapper over the work-stealing scheduler. An exception thrown by a task is rethrown
/// where the work is awaited.
///
/// Worker threads do not survive `fork`, so in a child forked after they started everything here
/// runs on the calling thread. So it does where the limits of the process leave no room for them.
namespace base {

/// The number of CPUs that the process may run on, as first observed.
int available_threads();

/// Runs `body(i)` for every i below `count`, in the current pool or else the process-wide one.
/// While it waits the calling thread takes no unrelated task, so it may hold per-thread state.
void parallel_for(std::size_t count, FunctionRef<void(std::size_t)> body);

/// A pool of its own for one solver. It is cheap to make and starts no thread until it is used.
class ThreadPool {
 public:
  explicit ThreadPool(int threads = available_threads());
  ThreadPool(ThreadPool&&) noexcept;
  ThreadPool& operator=(ThreadPool&&) noexcept;
  ~ThreadPool();

  [[nodiscard]] int threads() const { return threads_; }

  /// Runs `work` and returns when it is done; the tasks and loops that it starts use this pool.
  void run(FunctionRef<void()> work);

 private:
  struct Arena;

  int threads_;
  std::unique_ptr<Arena> arena_;
};

/// A fork-join scope. Tasks may add further tasks to their group.
class TaskGroup {
 public:
  TaskGroup();
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;
  /// Cancels the tasks that have not started and waits for the others.
  ~TaskGroup();

  void run(std::function<void()> task);
  void wait();

 private:
  struct Tasks;

  std::unique_ptr<Tasks> tasks_;
};

}  // namespace base
