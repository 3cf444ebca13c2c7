/*
 * Carries errors across the border between C++ and Python in both directions. `raise` sets the
 * interpreter's error and then throws PythonError, an empty marker; translate_exceptions catches
 * it at the outer edge and returns null, and gives other standard exceptions a Python error first.
 * CaughtError serves code that wants to keep the error instead of passing it on.
 */
#include "tarsel/py/binding/error.h"

#include <new>
#include <stdexcept>

#include "base/out_of_memory.h"
#include "base/scope_exit.h"
#include "base/worker_threads.h"

namespace tarsel::py {
namespace {

/// The interpreter's own limit counts on frames far smaller than those of a solve, and would let
/// callbacks that start solves overflow the stack.
constexpr int kDeepestNesting = 64;

constexpr const char* kOutOfMemory = "not enough memory";

void set_error(PyObject* exception_type, std::string_view message) {
  // A message may quote bytes of a file or a path that are not UTF-8.
  PyObject* text = PyUnicode_DecodeUTF8(message.data(), std::ssize(message), "replace");
  // If decoding fails, the error that it set stands instead, so an error is pending either way.
  if (text != nullptr) PyErr_SetObject(exception_type, text);
  Py_XDECREF(text);
}

void set_internal_error(std::string_view message) {
  static PyObject* type = nullptr;
  // The class is made on first use and kept. If that fails, the error from making it is what
  // Python sees.
  if (type == nullptr) {
    type = PyErr_NewException("tarsel._tarsel.InternalError", PyExc_RuntimeError, nullptr);
  }
  if (type != nullptr) set_error(type, message);
}

PyObject* set_memory_error(std::string_view message) {
  set_error(PyExc_MemoryError, message);
  return nullptr;
}

}  // namespace

void raise(PyObject* exception_type, std::string_view message) {
  set_error(exception_type, message);
  throw PythonError();
}

void raise_not_convertible(const Object& object, std::string_view wanted) {
  raise_type_error("'{}' object cannot be converted to '{}'", object.type_name(), wanted);
}

CaughtError::CaughtError() {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  // Fetching clears the indicator and hands over three references. Normalizing then makes sure
  // that `value` is an exception instance and not just its arguments.
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  Py_XDECREF(type);
  // Dropping a traceback can free the locals of its frames and so run Python code. Py_DecRef also
  // accepts null, for an error without a traceback.
  enter_interpreter(Py_DecRef, traceback);
  exception_ = value != nullptr ? Object::steal(value) : Object::none();
}

std::string CaughtError::message() const {
  try {
    return exception_.str();
  } catch (const PythonError&) {
    PyErr_Clear();
    return "<exception str() failed>";
  }
}

std::string CaughtError::text() const {
  std::string type_name = "<unknown>";
  // A type name that cannot be read leaves the placeholder, and the message is still appended.
  try {
    type_name = Object::steal(PyType_GetQualName(Py_TYPE(exception_.get()))).str();
  } catch (const PythonError&) {
    PyErr_Clear();
  }
  return base::format("{}: {}", type_name, message());
}

PyObject* translate_exceptions(base::FunctionRef<Object()> body) {
  base::claim_thread_storage();
  thread_local int nesting = 0;
  ++nesting;
  // Undoes the count on every way out, including the exception raised just below. Call 64 on a
  // thread's stack still runs; call 65 gets the RecursionError.
  const base::ScopeExit leave([] { --nesting; });
  try {
    if (nesting > kDeepestNesting) raise(PyExc_RecursionError, "solves are nested too deeply");
    return body().release();
  } catch (const PythonError&) {
    return nullptr;
  } catch (const base::OutOfMemory& error) {
    return set_memory_error(error.what());
  } catch (const std::bad_alloc&) {
    return set_memory_error(kOutOfMemory);
  } catch (const std::length_error&) {
    // Containers throw length_error when asked for more than they could ever hold, so it counts as
    // exhausted memory. This handler and the one for bad_alloc must precede std::exception, their
    // base.
    return set_memory_error(kOutOfMemory);
  } catch (const std::exception& error) {
    set_internal_error(error.what());
    return nullptr;
  }
}

}  // namespace tarsel::py
