/*
 * Implements the readers for scalars, strings and float arrays, and the checks behind those for
 * vectors and pairs. Integers go through read_integer, which lets `__index__` produce a Python
 * int, converts that, and words range errors anew. Failures leave as PythonError with the Python
 * error set, which try_from_python relies on to turn them into an empty result.
 */
#include "tarsel/py/binding/from_python.h"

#include <limits>
#include <type_traits>

namespace tarsel::py {
namespace {

/// Passes on the result of an API call that answers -1 both as a value and for an error.
template <class T>
T unless_raised(T value) {
  // -1 is also a legitimate value, so the error indicator decides; it is looked up just in that
  // case.
  if (value == static_cast<T>(-1) && PyErr_Occurred() != nullptr) throw PythonError();
  return value;
}

bool is_negative(const Object& integer) {
  const Object zero = Object::steal(PyLong_FromLong(0));
  return checked(PyObject_RichCompareBool(integer.get(), zero.get(), Py_LT)) == 1;
}

/// Says which end of T's range `integer` lies beyond, without the interpreter's C type names.
template <class T>
[[noreturn]] void raise_out_of_range(const Object& integer) {
  // The pending OverflowError has to go first, since the comparison in is_negative may not run
  // with an error set.
  PyErr_Clear();
  if (!is_negative(integer)) {
    raise(PyExc_OverflowError,
          base::format("expected an integer of at most {}", std::numeric_limits<T>::max()));
  }
  // For size_t, -5 gives this message and 2**64 the one above. For a 64-bit signed type, 2**63 is
  // told the maximum 9223372036854775807.
  if constexpr (std::is_unsigned_v<T>) {
    raise(PyExc_OverflowError, "expected a non-negative integer");
  } else {
    raise(PyExc_OverflowError,
          base::format("expected an integer of at least {}", std::numeric_limits<T>::min()));
  }
}

/// `convert` applied to what `__index__` gives.
template <class T>
T read_integer(const Object& object, T (*convert)(PyObject*)) {
  // `__index__` runs once, and its result serves both the conversion and the error message. A
  // float has no `__index__`, so 2.0 is refused instead of truncated.
  const Object integer = Object::steal(enter_interpreter(PyNumber_Index, object.get()));
  const T value = convert(integer.get());
  if (value == static_cast<T>(-1) && PyErr_Occurred() != nullptr) {
    // Errors other than overflow are passed on as they are.
    if (PyErr_ExceptionMatches(PyExc_OverflowError) == 0) throw PythonError();
    raise_out_of_range<T>(integer);
  }
  return value;
}

}  // namespace

template <>
bool Reader<bool>::read(const Object& object) {
  // Truthiness is not enough: 1, "yes" or an empty list raise TypeError.
  if (!PyBool_Check(object.get()) && !is_numpy_bool(object))
    raise_not_convertible(object, "PyBool");
  return object.is_true();
}

template <>
double Reader<double>::read(const Object& object) {
  return unless_raised(enter_interpreter(PyFloat_AsDouble, object.get()));
}

template <>
std::int64_t Reader<std::int64_t>::read(const Object& object) {
  // The converter returns long long, which can be a different type from int64_t even at the same
  // width, so the template argument has to name it.
  return read_integer<long long>(object, PyLong_AsLongLong);
}

template <>
std::size_t Reader<std::size_t>::read(const Object& object) {
  return read_integer<std::size_t>(object, PyLong_AsSize_t);
}

template <>
std::string Reader<std::string>::read(const Object& object) {
  if (!PyUnicode_Check(object.get())) raise_not_convertible(object, "PyString");
  return object.str();
}

template <>
FloatArray Reader<FloatArray>::read(const Object& object) {
  // Nothing is converted here: a list or an integer array raises TypeError.
  auto array = FloatArray::of(object);
  if (!array) raise_not_convertible(object, "one-dimensional float64 array");
  return std::move(*array);
}

std::size_t detail::sequence_length(const Object& object) {
  // A str is a sequence of its characters, so without this test "abc" would be read as three
  // strings.
  if (PyUnicode_Check(object.get())) raise_type_error("Can't extract `str` to `Vec`");
  // Sets and generators fail here. The length comes from the object's own `__len__`, which may
  // raise or disagree with what iteration yields.
  if (PySequence_Check(object.get()) == 0) raise_not_convertible(object, "Sequence");
  return static_cast<std::size_t>(checked(enter_interpreter(PySequence_Size, object.get())));
}

std::pair<Object, Object> detail::pair_items(const Object& object) {
  if (!PyTuple_Check(object.get())) raise_not_convertible(object, "PyTuple");
  if (const Py_ssize_t length = PyTuple_Size(object.get()); length != 2) {
    raise_value_error("expected tuple of length 2, but got tuple of length {}", length);
  }
  // PyTuple_GetItem returns borrowed references, so `steal` would give up references that belong
  // to the tuple.
  return {Object::borrow(PyTuple_GetItem(object.get(), 0)),
          Object::borrow(PyTuple_GetItem(object.get(), 1))};
}

}  // namespace tarsel::py
