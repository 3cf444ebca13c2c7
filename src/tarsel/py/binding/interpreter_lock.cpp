#include "tarsel/py/binding/interpreter_lock.h"

#include <unistd.h>

#include "base/scope_exit.h"

namespace tarsel::py {

// Inlined into a destructor, the guard's clean-up could be replaced by a call of std::terminate.
[[gnu::noinline]] void enter_interpreter(base::FunctionRef<void()> api_call) {
  bool returned = false;
  const base::ScopeExit sleep_if_ended([&] {
    while (!returned) pause();
  });
  api_call();
  returned = true;
}

HeldLock::HeldLock() {
  enter_interpreter([this] { state_ = PyGILState_Ensure(); });
}

HeldLock::~HeldLock() { PyGILState_Release(state_); }

ReleasedLock::~ReleasedLock() {
  enter_interpreter([this] { PyEval_RestoreThread(thread_); });
}

}  // namespace tarsel::py
