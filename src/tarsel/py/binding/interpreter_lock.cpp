#include "tarsel/py/binding/interpreter_lock.h"

#include <unistd.h>

namespace tarsel::py {

void detail::sleep_until_exit() {
  while (true) pause();
}

HeldLock::HeldLock() {
  // There may be nothing left in which to make a state for this thread.
  if (interpreter_is_exiting() && PyGILState_GetThisThreadState() == nullptr) {
    detail::sleep_until_exit();
  }
  state_ = enter_interpreter(PyGILState_Ensure);
}

HeldLock::~HeldLock() { enter_interpreter(PyGILState_Release, state_); }

ReleasedLock::~ReleasedLock() { enter_interpreter(PyEval_RestoreThread, thread_); }

}  // namespace tarsel::py
