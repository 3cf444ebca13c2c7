#include "tarsel/py/binding/from_python.h"

namespace tarsel::py {
namespace {

/// Passes on the result of an API call that answers -1 both as a value and for an error.
template <class T>
T unless_raised(T value) {
  if (value == static_cast<T>(-1) && PyErr_Occurred() != nullptr) throw PythonError();
  return value;
}

}  // namespace

template <>
bool Reader<bool>::read(const Object& object) {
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
  return unless_raised(enter_interpreter(PyLong_AsLongLong, object.get()));
}

template <>
std::size_t Reader<std::size_t>::read(const Object& object) {
  return unless_raised(
      PyLong_AsSize_t(Object::steal(enter_interpreter(PyNumber_Index, object.get())).get()));
}

template <>
std::string Reader<std::string>::read(const Object& object) {
  if (!PyUnicode_Check(object.get())) raise_not_convertible(object, "PyString");
  return object.str();
}

template <>
FloatArray Reader<FloatArray>::read(const Object& object) {
  auto array = FloatArray::of(object);
  if (!array) raise_not_convertible(object, "one-dimensional float64 array");
  return std::move(*array);
}

std::size_t detail::sequence_length(const Object& object) {
  if (PyUnicode_Check(object.get())) raise_type_error("Can't extract `str` to `Vec`");
  if (PySequence_Check(object.get()) == 0) raise_not_convertible(object, "Sequence");
  return static_cast<std::size_t>(checked(enter_interpreter(PySequence_Size, object.get())));
}

std::pair<Object, Object> detail::pair_items(const Object& object) {
  if (!PyTuple_Check(object.get())) raise_not_convertible(object, "PyTuple");
  if (const Py_ssize_t length = PyTuple_Size(object.get()); length != 2) {
    raise_value_error("expected tuple of length 2, but got tuple of length {}", length);
  }
  return {Object::borrow(PyTuple_GetItem(object.get(), 0)),
          Object::borrow(PyTuple_GetItem(object.get(), 1))};
}

}  // namespace tarsel::py
