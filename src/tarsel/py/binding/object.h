#pragma once

#include <Python.h>

#include <string>
#include <utility>

#include "tarsel/py/binding/interpreter_lock.h"

/// The layer between C++ and the interpreter's limited API. Unless it says otherwise, everything
/// here needs the interpreter lock and throws `PythonError` when the interpreter reports a failure.
namespace tarsel::py {

/// An owned reference to a Python object, or to nothing.
class Object {
 public:
  Object() noexcept {}
  Object(const Object& other) : pointer_(Py_XNewRef(other.pointer_)) {}
  Object(Object&& other) noexcept : pointer_(other.release()) {}
  Object& operator=(Object other) noexcept {
    std::swap(pointer_, other.pointer_);
    return *this;
  }
  ~Object() {
    if (pointer_ != nullptr) enter_interpreter(Py_DecRef, pointer_);
  }

  /// Takes over the new reference that an API call returned; null means that the call raised.
  static Object steal(PyObject* pointer);
  /// Adds a reference. Null gives the empty object.
  static Object borrow(PyObject* pointer) { return Object(Py_XNewRef(pointer)); }
  static Object none() { return borrow(Py_None); }
  static Object import(const char* module) {
    return steal(enter_interpreter(PyImport_ImportModule, module));
  }

  [[nodiscard]] PyObject* get() const { return pointer_; }
  [[nodiscard]] PyObject* release() { return std::exchange(pointer_, nullptr); }
  explicit operator bool() const { return pointer_ != nullptr; }

  [[nodiscard]] bool is_none() const { return pointer_ == Py_None; }
  [[nodiscard]] bool is_true() const;
  [[nodiscard]] std::string str() const;
  [[nodiscard]] Object type() const;
  /// The `__name__` of the object's type.
  [[nodiscard]] std::string type_name() const { return type().attribute("__name__").str(); }

  [[nodiscard]] Object attribute(const char* name) const;
  /// The empty object when the look-up raises AttributeError.
  [[nodiscard]] Object optional_attribute(const char* name) const;

  /// Calls the object with a tuple of positional arguments and, optionally, a dict of keywords.
  Object call(const Object& arguments, const Object& keywords = {}) const;

 private:
  explicit Object(PyObject* pointer) : pointer_(pointer) {}

  PyObject* pointer_ = nullptr;
};

/// Walks any iterable: `for (Iterator items(x); const Object item = items.next();)`.
class Iterator {
 public:
  explicit Iterator(const Object& iterable)
      : iterator_(Object::steal(enter_interpreter(PyObject_GetIter, iterable.get()))) {}

  /// The empty object at the end.
  Object next();

 private:
  Object iterator_;
};

}  // namespace tarsel::py
