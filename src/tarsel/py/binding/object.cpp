/*
 * Wraps object calls of the C API so that results are owned and failures become `PythonError`.
 * Calls that may run Python code go through `enter_interpreter`, and null results mostly end in
 * `steal`, which throws. The exceptions are the two places where null can also be an ordinary
 * answer: a missing attribute and the end of an iteration.
 */
#include "tarsel/py/binding/object.h"

#include "tarsel/py/binding/error.h"

namespace tarsel::py {

Object Object::steal(PyObject* pointer) {
  if (pointer == nullptr) throw PythonError();
  return Object(pointer);
}

bool Object::is_true() const { return checked(enter_interpreter(PyObject_IsTrue, pointer_)) != 0; }

std::string Object::str() const {
  const Object text =
      PyUnicode_Check(pointer_) ? *this : steal(enter_interpreter(PyObject_Str, pointer_));
  // The bytes belong to `text`, so they are copied before it goes away. The explicit size keeps
  // embedded null characters.
  Py_ssize_t size = 0;
  const char* bytes = PyUnicode_AsUTF8AndSize(text.get(), &size);
  if (bytes == nullptr) throw PythonError();
  return {bytes, static_cast<std::size_t>(size)};
}

Object Object::type() const { return steal(PyObject_Type(pointer_)); }

Object Object::attribute(const char* name) const {
  // The interpreter caches attribute look-ups only for interned names.
  const Object key = steal(PyUnicode_InternFromString(name));
  return steal(enter_interpreter(PyObject_GetAttr, pointer_, key.get()));
}

Object Object::optional_attribute(const char* name) const {
  const Object key = steal(PyUnicode_InternFromString(name));
  PyObject* found = enter_interpreter(PyObject_GetAttr, pointer_, key.get());
  // The error is examined only when `found` is null, as PyErr_ExceptionMatches needs a pending
  // one. For any error but AttributeError, `steal` receives null and throws.
  if (found != nullptr || PyErr_ExceptionMatches(PyExc_AttributeError) == 0) return steal(found);
  PyErr_Clear();
  return {};
}

Object Object::call(const Object& arguments, const Object& keywords) const {
  // Empty `keywords` pass as null, which PyObject_Call takes as no keywords.
  return steal(enter_interpreter(PyObject_Call, pointer_, arguments.get(), keywords.get()));
}

Object Iterator::next() {
  checked(PyErr_CheckSignals());  // An endless iterable must not be deaf to Ctrl-C.
  PyObject* item = enter_interpreter(PyIter_Next, iterator_.get());
  // PyIter_Next returns null both at the end and on failure; only a pending error tells them
  // apart.
  if (item == nullptr && PyErr_Occurred() == nullptr) return {};
  return Object::steal(item);
}

}  // namespace tarsel::py
