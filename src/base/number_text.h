#pragma once

#include <charconv>
#include <concepts>
#include <optional>
#include <string>
#include <string_view>

/// Numbers to text and back, whatever the locale. Every form writes the non-finite values as
/// "NaN", "inf" and "-inf".
namespace base {

/// The shortest digits that read back exactly, never with an exponent: 0.00000001, 1, 0.5.
std::string decimal_text(double value);

/// With `digits` digits after the point: 12.500.
std::string decimal_text(double value, int digits);

/// The shortest digits that read back exactly, with a minimal exponent: 1e-8, 1.25e1, 0e0.
std::string exponent_text(double value);

/// With `digits` digits after the point and a minimal exponent: 1.250e1.
std::string exponent_text(double value, int digits);

/// The shortest digits that read back exactly, recognizable as a real number: decimal with at
/// least one digit after the point for 0 and magnitudes in [1e-4, 1e16), else with an exponent.
std::string real_text(double value);

/// The whole text as a number: an optional sign, then digits with an optional fraction and
/// exponent, or inf, infinity or nan in any letter case. Out of range gives ±∞ or ±0.
std::optional<double> parse_double(std::string_view text);

namespace detail {
std::string_view without_plus_sign(std::string_view text);
}

/// The whole text as an optional sign and decimal digits; nothing when it does not fit.
template <std::integral T>
std::optional<T> parse_integer(std::string_view text) {
  text = detail::without_plus_sign(text);
  T value{};
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value);
  if (result.ec != std::errc() || result.ptr != end) return std::nullopt;
  return value;
}

}  // namespace base
