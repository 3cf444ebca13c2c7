#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/function_ref.h"
#include "tarsel/py/binding/object.h"

/// One-dimensional NumPy arrays. NumPy is imported on first use and reached at run time,
/// without its headers, so one binary serves NumPy 1 and 2.
namespace tarsel::py {

/// New arrays that own copies of the values.
Object make_array(std::span<const double> values);
Object make_array(std::span<const std::int32_t> values);
Object make_array(std::span<const std::int8_t> values);
Object make_array(const std::vector<bool>& values);

/// A new float64 array whose entries `write` must set, all of them.
Object make_array(std::size_t size, base::FunctionRef<void(std::span<double>)> write);

bool is_numpy_bool(const Object& object);

/// Reads the memory of a one-dimensional array of T, which is double, int64_t or int32_t. While
/// the view lives the array can be neither freed nor resized.
template <class T>
class ArrayView {
 public:
  /// Nothing for any other object, or an array of another shape, element type or byte order.
  static std::optional<ArrayView> of(const Object& object);

  [[nodiscard]] std::size_t size() const { return static_cast<std::size_t>(buffer_->shape[0]); }

  /// `out` has `size()` entries. Any strides and alignment will do.
  void copy_to(std::span<T> out) const;
  [[nodiscard]] std::vector<T> to_vector() const;

  /// The elements in place; raises TypeError unless they are contiguous.
  [[nodiscard]] std::span<const T> contiguous();

 private:
  struct Release {
    void operator()(Py_buffer* buffer) const;
  };

  [[nodiscard]] bool is_contiguous() const;

  std::unique_ptr<Py_buffer, Release> buffer_;
  std::vector<T> aligned_copy_;
};

using FloatArray = ArrayView<double>;

}  // namespace tarsel::py
