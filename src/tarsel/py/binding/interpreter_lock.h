#pragma once

#include <Python.h>

#include "base/function_ref.h"

namespace tarsel::py {

/// Runs an API call that may wait for the interpreter lock.
///
/// An exiting interpreter ends every other thread that asks for the lock. Unwinding such a thread
/// would release references without the lock and run into destructors, which aborts the process,
/// so it sleeps here instead until the process is gone.
void enter_interpreter(base::FunctionRef<void()> api_call);

/// Holds the interpreter lock for a scope, on any thread, whether or not it was held before.
class [[nodiscard]] HeldLock {
 public:
  HeldLock();
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  ~HeldLock();

 private:
  PyGILState_STATE state_{};
};

/// Lets other Python threads run for a scope, in which no `Object` may be touched.
class [[nodiscard]] ReleasedLock {
 public:
  ReleasedLock() : thread_(PyEval_SaveThread()) {}
  ReleasedLock(const ReleasedLock&) = delete;
  ReleasedLock& operator=(const ReleasedLock&) = delete;
  ~ReleasedLock();

 private:
  PyThreadState* thread_;
};

/// The result of `work()`, computed with the lock released.
template <class Work>
auto without_lock(Work&& work) {
  const ReleasedLock released;
  return work();
}

}  // namespace tarsel::py
