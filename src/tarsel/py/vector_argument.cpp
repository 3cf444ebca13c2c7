/*
 * Turns Python arguments into vectors of doubles, where a float64 array has its length checked
 * before it is copied and anything else is iterated and checked at the end; length and NaN errors
 * name the argument.
 */
#include "tarsel/py/vector_argument.h"

#include <cmath>

#include "tarsel/py/binding/from_python.h"

namespace tarsel::py {
namespace {

/// Surplus items are counted for the error message, but an endless iterable is not waited for.
constexpr std::size_t kMostSurplusItems = 10'000'000;

}  // namespace

void check_vector_length(std::size_t length, std::size_t expected, std::string_view name) {
  if (length != expected)
    raise_value_error("{}: expected length {}, got {}", name, expected, length);
}

std::vector<double> read_f64_vector(const Object& object, std::size_t expected,
                                    std::string_view name) {
  if (const auto array = FloatArray::of(object)) {
    check_vector_length(array->size(), expected, name);
    return array->to_vector();
  }
  std::vector<double> values;
  std::size_t count = 0;
  // The count keeps rising past `expected`, so the final check can report the true length while
  // `values` never holds more than `expected` entries. With 3 expected and five items, three are
  // stored and the message says 5. Surplus items are converted too, so one that is not a number
  // raises its own error first.
  for (Iterator items(object); const Object item = items.next(); ++count) {
    const auto value = from_python<double>(item);
    if (count < expected) values.push_back(value);
    if (count == expected + kMostSurplusItems) {
      raise_value_error("{}: expected length {}, got more than {}", name, expected, count);
    }
  }
  check_vector_length(count, expected, name);
  return values;
}

std::optional<std::vector<double>> read_optional_f64_vector(const Object& object,
                                                            std::size_t expected,
                                                            std::string_view name) {
  if (object.is_none()) return std::nullopt;
  return read_f64_vector(object, expected, name);
}

void check_bounds_are_numbers(std::span<const double> bounds, std::string_view name) {
  for (std::size_t i = 0; i < bounds.size(); ++i) {
    if (std::isnan(bounds[i])) raise_value_error("{}: NaN at entry {}", name, i);
  }
}

}  // namespace tarsel::py
