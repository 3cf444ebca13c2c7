#pragma once

#include <Python.h>

#include <type_traits>

namespace tarsel::py {
namespace detail {

[[noreturn]] void sleep_until_exit();

struct SleepIfUnwound {
  bool returned = false;

  ~SleepIfUnwound() {
    if (!returned) sleep_until_exit();
  }
};

}  // namespace detail

/// Makes an API call that may wait for the interpreter lock, as any that runs Python code may.
///
/// An exiting interpreter ends every other thread that asks for the lock. Unwinding such a thread
/// would release references without the lock and run into destructors, which aborts the process,
/// so it sleeps here instead until the process is gone.
// Inlined into a destructor, the guard's clean-up could be replaced by a call of std::terminate.
template <class Result, class... Args>
[[gnu::noinline]] Result enter_interpreter(Result (*api)(Args...),
                                           std::type_identity_t<Args>... arguments) {
  detail::SleepIfUnwound guard;
  if constexpr (std::is_void_v<Result>) {
    api(arguments...);
    guard.returned = true;
  } else {
    const Result result = api(arguments...);
    guard.returned = true;
    return result;
  }
}

/// Whether the interpreter has begun to exit, after which only the exiting thread gets the lock.
inline bool interpreter_is_exiting() { return Py_IsInitialized() == 0; }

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
