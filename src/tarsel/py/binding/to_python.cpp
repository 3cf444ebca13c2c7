/*
 * Implements dict access on top of borrowed references, taking a reference of its own before
 * anything is handed to a caller.
 */
#include "tarsel/py/binding/to_python.h"

#include <unordered_map>

namespace tarsel::py {

PyObject* Dict::interned(Key key) {
  // The interpreter lock guards the table, which is never destroyed and owns its strs for good.
  static auto& known = *new std::unordered_map<const char*, PyObject*>();
  // The look-up compares addresses, not characters. Equal literals at different addresses get
  // separate entries, which share one interned str.
  if (const auto found = known.find(key.text); found != known.end()) return found->second;
  Object text = steal(PyUnicode_InternFromString(key.text));
  // The reference is released to the table only after `emplace` succeeds; if that throws, `text`
  // still frees it.
  known.emplace(key.text, text.get());
  return text.release();
}

Dict::Dict(const Object& object) : Object(object) {
  if (!PyDict_Check(get())) raise_not_convertible(object, "PyDict");
}

Object Dict::find(const char* key) const {
  PyObject* value = PyDict_GetItemWithError(get(), to_python(key).get());
  // Null means either an absent key or a failed look-up, and only the second leaves an error
  // pending.
  if (value == nullptr && PyErr_Occurred() != nullptr) throw PythonError();
  return borrow(value);
}

std::vector<std::pair<Object, Object>> Dict::items() const {
  std::vector<std::pair<Object, Object>> pairs;
  Py_ssize_t position = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  // PyDict_Next requires that the dict keeps its size during the walk. The loop only adds
  // references, so no Python code runs in it.
  while (PyDict_Next(get(), &position, &key, &value) != 0) {
    pairs.emplace_back(borrow(key), borrow(value));
  }
  return pairs;
}

}  // namespace tarsel::py
