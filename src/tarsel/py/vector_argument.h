#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "tarsel/py/binding/object.h"

namespace tarsel::py {

/// Raises a ValueError that begins with `name` unless the length is the expected one.
void check_vector_length(std::size_t length, std::size_t expected, std::string_view name);

/// A float64 array with any strides, or any iterable of numbers. A length other than `expected`
/// raises a ValueError that begins with `name`.
std::vector<double> read_f64_vector(const Object& object, std::size_t expected,
                                    std::string_view name);

/// The same, but None gives nothing.
std::optional<std::vector<double>> read_optional_f64_vector(const Object& object,
                                                            std::size_t expected,
                                                            std::string_view name);

/// Raises a ValueError that begins with `name` at the first NaN. An absent bound is infinite.
void check_bounds_are_numbers(std::span<const double> bounds, std::string_view name);

}  // namespace tarsel::py
