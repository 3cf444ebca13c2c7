/*
 * Makes NumPy arrays through the table of C functions that NumPy publishes at run time, and reads
 * them through Python's buffer protocol. The make_array overloads end in written_array, which
 * calls numpy() for the table, loaded on first use, and lets a callback fill the new memory.
 * ArrayView goes the other way: `of` acquires and checks a buffer, the view's members read from
 * it, and its deleter gives it back.
 */
#include "tarsel/py/binding/array.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

#include "tarsel/py/binding/error.h"

namespace tarsel::py {
namespace {

// What follows is the little that we use of NumPy's binary interface, the same in versions 1 and 2.
// Calling `numpy.empty` and asking for the buffer would take several times as long for a short
// array, and a batch makes seven for each instance on one thread.
enum class ElementType : int { Bool = 0, Int8 = 1, Int32 = 5, Float64 = 12 };

// Mirrors the start of NumPy's array object, so the order of the fields is fixed. It is used just
// to find `data` and is never created here.
struct ArrayHead {
  PyObject object;
  void* data;
};

using NewArray = PyObject*(PyObject* type, int rank, const Py_ssize_t* shape, ElementType element,
                           const Py_ssize_t* strides, void* data, int item_size, int flags,
                           PyObject* parent);
constexpr std::size_t kNewArraySlot = 93;

struct NumPy {
  Object ndarray;
  Object boolean;
  NewArray* new_array;
};

// The core module moved between major versions: "1.26.4" leads to numpy.core and "2.1.0" to
// numpy._core. The dot in the prefix keeps a version such as "10.0" out of the first case. The
// capsule has no name, which is why the lookup passes null for it.
NumPy load_numpy() {
  const Object module = Object::import("numpy");
  const bool is_version_1 = module.attribute("__version__").str().starts_with("1.");
  const Object core = Object::import(is_version_1 ? "numpy.core._multiarray_umath"
                                                  : "numpy._core._multiarray_umath");
  void* table = PyCapsule_GetPointer(core.attribute("_ARRAY_API").get(), nullptr);
  if (table == nullptr) throw PythonError();
  return {module.attribute("ndarray"), module.attribute("bool_"),
          reinterpret_cast<NewArray*>(static_cast<void**>(table)[kNewArraySlot])};
}

const NumPy& numpy() {
  // Importing can release the lock, so a guarded static initializer could deadlock. The record is
  // never destroyed, because the interpreter is gone by then.
  static const NumPy* loaded = nullptr;
  // Should another thread load NumPy during the import, the later record replaces the earlier one,
  // which stays allocated, so references already handed out remain valid.
  if (loaded == nullptr) loaded = new NumPy(load_numpy());
  return *loaded;
}

bool is_instance(const Object& object, const Object& type) {
  return PyObject_TypeCheck(object.get(), reinterpret_cast<PyTypeObject*>(type.get())) != 0;
}

// T must be the C++ type of `element_type`, which nothing here checks. With null data NumPy
// allocates the memory itself and leaves it uninitialized, so `write` has to set every entry
// before the array reaches Python.
template <class T, class Write>
Object written_array(std::size_t size, ElementType element_type, Write write) {
  const auto length = static_cast<Py_ssize_t>(size);
  const NumPy& api = numpy();
  Object array = Object::steal(
      api.new_array(api.ndarray.get(), 1, &length, element_type, nullptr, nullptr, 0, 0, nullptr));
  write(std::span(static_cast<T*>(reinterpret_cast<ArrayHead*>(array.get())->data), size));
  return array;
}

template <class Values>
Object filled_array(const Values& values, ElementType element_type) {
  return written_array<typename Values::value_type>(values.size(), element_type, [&](auto out) {
    std::copy(values.begin(), values.end(), out.begin());
  });
}

// The item size is compared as well as the code because C integer widths vary: "l" has 4 bytes on
// some platforms and 8 on others. For int64_t either "l" or "q" may therefore match, while
// unsigned codes are refused.
template <class T>
bool holds(const Py_buffer& buffer) {
  constexpr std::string_view kCodes = std::is_floating_point_v<T> ? "d" : "ilq";
  constexpr char kNativeOrder = std::endian::native == std::endian::little ? '<' : '>';
  std::string_view format = buffer.format;
  // On a little-endian machine "<d" becomes "d" and matches. ">d" keeps its prefix, has two
  // characters and is refused.
  if (format.starts_with('=') || format.starts_with(kNativeOrder)) format.remove_prefix(1);
  return buffer.itemsize == sizeof(T) && format.size() == 1 &&
         kCodes.find(format) != std::string_view::npos;
}

}  // namespace

Object make_array(std::span<const double> values) {
  return filled_array(values, ElementType::Float64);
}

Object make_array(std::span<const std::int32_t> values) {
  return filled_array(values, ElementType::Int32);
}

Object make_array(std::span<const std::int8_t> values) {
  return filled_array(values, ElementType::Int8);
}

// The vector packs its values into bits but NumPy stores a byte for each, so this copy goes
// element by element through the iterators.
Object make_array(const std::vector<bool>& values) {
  return filled_array(values, ElementType::Bool);
}

Object make_array(std::size_t size, base::FunctionRef<void(std::span<double>)> write) {
  return written_array<double>(size, ElementType::Float64, write);
}

bool is_numpy_bool(const Object& object) { return is_instance(object, numpy().boolean); }

template <class T>
std::optional<ArrayView<T>> ArrayView<T>::of(const Object& object) {
  if (!is_instance(object, numpy().ndarray)) return std::nullopt;
  auto buffer = std::make_unique<Py_buffer>();
  // Asks for the format and strides that the checks and copies read, but not for write access, so
  // read-only arrays are accepted.
  if (PyObject_GetBuffer(object.get(), buffer.get(), PyBUF_RECORDS_RO) < 0) {
    PyErr_Clear();  // Dates and the like have no buffer format.
    return std::nullopt;
  }
  ArrayView view;
  // Until here the buffer's owner would merely free its memory. From now on the view's deleter
  // also releases the export, including when the check below fails.
  view.buffer_.reset(buffer.release());
  if (view.buffer_->ndim != 1 || !holds<T>(*view.buffer_)) return std::nullopt;
  return view;
}

template <class T>
void ArrayView<T>::Release::operator()(Py_buffer* buffer) const {
  PyBuffer_Release(buffer);
  delete buffer;
}

template <class T>
bool ArrayView<T>::is_contiguous() const {
  // With at most one element the stride is never used to step, so its value does not matter. A
  // reversed array has a negative stride and is not contiguous.
  return size() <= 1 || buffer_->strides[0] == sizeof(T);
}

template <class T>
void ArrayView<T>::copy_to(std::span<T> out) const {
  const auto* first = static_cast<const char*>(buffer_->buf);
  // The test for empty keeps null pointers away from memcpy.
  if (!out.empty() && is_contiguous()) {
    std::memcpy(out.data(), first, out.size_bytes());
    return;
  }
  // For every second element of a float64 array the stride is 16, so the reads start at bytes 0,
  // 16, 32. Copying bytes rather than dereferencing a T pointer also permits misaligned elements.
  for (Py_ssize_t i = 0; i < std::ssize(out); ++i) {
    std::memcpy(&out[i], first + i * buffer_->strides[0], sizeof(T));
  }
}

template <class T>
std::vector<T> ArrayView<T>::to_vector() const {
  std::vector<T> values(size());
  copy_to(values);
  return values;
}

// The span points into the array, or into `aligned_copy_` when the memory is misaligned for T, so
// it must not outlive the view. The copy is a snapshot: later changes to the array do not show in
// it, and another call replaces it.
template <class T>
std::span<const T> ArrayView<T>::contiguous() {
  if (!is_contiguous()) raise_type_error("The given array is not contiguous");
  if (reinterpret_cast<std::uintptr_t>(buffer_->buf) % alignof(T) == 0) {
    return {static_cast<const T*>(buffer_->buf), size()};
  }
  aligned_copy_ = to_vector();
  return aligned_copy_;
}

// The members are defined in this source file, so other files can link against these three element
// types alone.
template class ArrayView<double>;
template class ArrayView<std::int64_t>;
template class ArrayView<std::int32_t>;

}  // namespace tarsel::py
