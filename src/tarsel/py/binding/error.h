#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "base/format.h"
#include "base/function_ref.h"
#include "tarsel/py/binding/object.h"

namespace tarsel::py {

/// Thrown while the interpreter's error indicator is set. Whoever catches it either hands the
/// error on to Python or takes it with `CaughtError`.
struct PythonError {};

/// Passes on the status of an API call for which a negative value means that it raised.
template <class Status>
Status checked(Status status) {
  if (status < 0) throw PythonError();
  return status;
}

[[noreturn]] void raise(PyObject* exception_type, std::string_view message);

template <class... Args>
[[noreturn]] void raise_value_error(fmt::format_string<Args...> pattern, Args&&... arguments) {
  raise(PyExc_ValueError, base::format(pattern, std::forward<Args>(arguments)...));
}

template <class... Args>
[[noreturn]] void raise_type_error(fmt::format_string<Args...> pattern, Args&&... arguments) {
  raise(PyExc_TypeError, base::format(pattern, std::forward<Args>(arguments)...));
}

template <class... Args>
[[noreturn]] void raise_runtime_error(fmt::format_string<Args...> pattern, Args&&... arguments) {
  raise(PyExc_RuntimeError, base::format(pattern, std::forward<Args>(arguments)...));
}

/// Raises the TypeError for an object that is not of the wanted kind.
[[noreturn]] void raise_not_convertible(const Object& object, std::string_view wanted);

/// Takes the pending error out of the interpreter; make one in a `catch (const PythonError&)`.
class CaughtError {
 public:
  CaughtError();

  /// The exception's `str()`.
  [[nodiscard]] std::string message() const;
  /// Its type and message, as in "ValueError: bad".
  [[nodiscard]] std::string text() const;

 private:
  Object exception_;
};

/// The boundary of every call from Python: answers the new reference that `body` made, or null
/// with the error set. Exhausted memory becomes MemoryError, which tells what could not be
/// allocated when a `base::OutOfMemory` says so, and any other C++ exception an `InternalError`,
/// which derives from RuntimeError.
PyObject* translate_exceptions(base::FunctionRef<Object()> body);

}  // namespace tarsel::py
