#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "tarsel/py/binding/array.h"
#include "tarsel/py/binding/error.h"
#include "tarsel/py/binding/instance.h"
#include "tarsel/py/binding/object.h"

namespace tarsel::py {

/// The Python form of a C++ value:
///
///     bool, integers, double, text               bool, int, float, str
///     std::optional                              the value or None
///     vectors and spans of double, int32_t,      a NumPy array
///       int8_t, and vectors of bool
///     other ranges                               a list
///     std::pair                                  a tuple
///     a class with a `kBinding`                  a new instance of its Python class
template <class T>
Object to_python(T&& value);

template <class... Items>
Object make_tuple(Items&&... items) {
  return Object::steal(
      PyTuple_Pack(sizeof...(Items), to_python(std::forward<Items>(items)).get()...));
}

/// A list, also of values that `to_python` would make an array of.
template <class Range>
Object make_list(const Range& items) {
  Object list = Object::steal(PyList_New(0));
  for (const auto& item : items) checked(PyList_Append(list.get(), to_python(item).get()));
  return list;
}

/// `object.name(arguments...)`.
template <class... Args>
Object call_method(const Object& object, const char* name, Args&&... arguments) {
  return object.attribute(name).call(py::make_tuple(std::forward<Args>(arguments)...));
}

/// A dict, or an instance of a subclass.
class Dict : public Object {
 public:
  /// A text that is fixed at compile time, so that its address identifies it.
  struct Key {
    consteval Key(const char* literal) : text(literal) {}

    const char* text;
  };

  Dict() : Object(steal(PyDict_New())) {}
  /// Raises TypeError for another kind of object.
  explicit Dict(const Object& object);

  template <class T>
  void set(Key key, T&& value) {
    checked(PyDict_SetItem(get(), interned(key), to_python(std::forward<T>(value)).get()));
  }

  [[nodiscard]] Dict copy() const { return Dict(steal(PyDict_Copy(get()))); }

  /// The empty object when the key is absent.
  [[nodiscard]] Object find(const char* key) const;

  /// The keys and values as they are now, whatever happens to the dict later.
  [[nodiscard]] std::vector<std::pair<Object, Object>> items() const;

 private:
  /// The one str of this key. A batch sets the same few keys in thousands of results.
  static PyObject* interned(Key key);
};

template <class T>
Object to_python(T&& value) {
  using Plain = std::remove_cvref_t<T>;
  if constexpr (std::derived_from<Plain, Object>) {
    return std::forward<T>(value);
  } else if constexpr (std::same_as<Plain, bool>) {
    return Object::borrow(value ? Py_True : Py_False);
  } else if constexpr (std::signed_integral<Plain>) {
    return Object::steal(PyLong_FromLongLong(value));
  } else if constexpr (std::unsigned_integral<Plain>) {
    return Object::steal(PyLong_FromUnsignedLongLong(value));
  } else if constexpr (std::floating_point<Plain>) {
    return Object::steal(PyFloat_FromDouble(value));
  } else if constexpr (std::convertible_to<T, std::string_view>) {
    const std::string_view text = value;
    return Object::steal(PyUnicode_DecodeUTF8(text.data(), std::ssize(text), "replace"));
  } else if constexpr (BoundClass<Plain>) {
    return make_instance<Plain>(std::forward<T>(value));
  } else if constexpr (requires { value.has_value(); }) {
    return value ? to_python(*std::forward<T>(value)) : Object::none();
  } else if constexpr (requires { value.second; }) {
    return py::make_tuple(value.first, value.second);
  } else if constexpr (requires { make_array(value); }) {
    return make_array(value);
  } else {
    return make_list(value);
  }
}

}  // namespace tarsel::py
