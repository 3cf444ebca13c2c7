#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tarsel/py/binding/array.h"
#include "tarsel/py/binding/error.h"
#include "tarsel/py/binding/object.h"

namespace tarsel::py {

/// How a C++ value is read from a Python object. A wrong kind of object raises TypeError, an
/// integer out of range OverflowError. `Object`, `Dict`, `Instance` and `Access` check it
/// themselves.
template <class T>
struct Reader {
  static T read(const Object& object) { return T(object); }
};

template <class T>
T from_python(const Object& object) {
  return Reader<T>::read(object);
}

/// The value, or nothing when it cannot be read.
template <class T>
std::optional<T> try_from_python(const Object& object) {
  try {
    return from_python<T>(object);
  } catch (const PythonError&) {
    PyErr_Clear();
    return std::nullopt;
  }
}

/// A Python or NumPy boolean.
template <>
bool Reader<bool>::read(const Object& object);
/// Anything with `__float__` or `__index__`.
template <>
double Reader<double>::read(const Object& object);
/// Anything with `__index__`.
template <>
std::int64_t Reader<std::int64_t>::read(const Object& object);
template <>
std::size_t Reader<std::size_t>::read(const Object& object);
template <>
std::string Reader<std::string>::read(const Object& object);
template <>
FloatArray Reader<FloatArray>::read(const Object& object);

/// None is no value.
template <class T>
struct Reader<std::optional<T>> {
  static std::optional<T> read(const Object& object) {
    if (object.is_none()) return std::nullopt;
    return from_python<T>(object);
  }
};

namespace detail {
/// The length that a sequence claims to have.
std::size_t sequence_length(const Object& object);
std::pair<Object, Object> pair_items(const Object& object);
}  // namespace detail

/// Any sequence but a str.
template <class T>
struct Reader<std::vector<T>> {
  static std::vector<T> read(const Object& object) {
    if constexpr (std::is_same_v<T, double> || std::is_same_v<T, std::int64_t>) {
      if (const auto array = ArrayView<T>::of(object)) return array->to_vector();
    }
    if constexpr (std::is_same_v<T, std::int64_t>) {
      if (const auto array = ArrayView<std::int32_t>::of(object)) {
        const std::vector<std::int32_t> narrow = array->to_vector();
        return {narrow.begin(), narrow.end()};
      }
    }
    // Converting an item can run code that changes the sequence; at most this many are read.
    const std::size_t length = detail::sequence_length(object);
    std::vector<T> values;
    values.reserve(length);
    for (Iterator items(object); values.size() < length;) {
      const Object item = items.next();
      if (!item) break;
      values.push_back(from_python<T>(item));
    }
    return values;
  }
};

/// A tuple of two items.
template <class First, class Second>
struct Reader<std::pair<First, Second>> {
  static std::pair<First, Second> read(const Object& object) {
    const auto [first, second] = detail::pair_items(object);
    return {from_python<First>(first), from_python<Second>(second)};
  }
};

}  // namespace tarsel::py
