/*
 * Converts with std::to_chars and std::from_chars, then reshapes the text. Finite and infinite
 * values alike are written by to_text; the exponent forms strip the padding of the exponent, and
 * real_text picks between the decimal and the exponent form. The parser settles for itself what a
 * number out of range becomes.
 */
#include "base/number_text.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/check.h"
#include "base/extrema.h"

namespace base {
namespace {

template <class... Precision>
std::string to_text(double value, std::chars_format form, Precision... digits) {
  if (std::isnan(value)) return "NaN";
  std::array<char, 400> buffer;  // 309 digits before the point, or 324 after it, with room to spare
  const auto result = std::to_chars(buffer.begin(), buffer.end(), value, form, digits...);
  check(result.ec == std::errc(), "too many digits requested");
  return {buffer.begin(), result.ptr};
}

// to_chars writes a sign and at least two digits, so 1e-08 becomes 1e-8 and 1e+01 becomes 1e1.
// Text without an e, such as inf or NaN, passes unchanged.
std::string with_minimal_exponent(std::string text) {
  const std::size_t mark = text.find('e');
  if (mark == std::string::npos) return text;
  const int exponent = parse_integer<int>(std::string_view(text).substr(mark + 1)).value_or(0);
  text.resize(mark + 1);
  return text + std::to_string(exponent);
}

/// Whether a well-formed number beyond the range of a double is too large rather than too small.
bool overflows(std::string_view text) {
  const std::size_t mark = std::min(text.find_first_of("eE"), text.size());
  const std::size_t point = std::min(text.find('.'), mark);
  // The distance from the first nonzero digit to the point gives the magnitude: 123e400 yields 3 -
  // 0 + 400, too large, and 0.001e-400 yields 1 - 4 - 400, too small. A leading minus shifts both
  // positions alike.
  const double order =
      static_cast<double>(point) - static_cast<double>(text.find_first_of("123456789"));
  // Read as a double, because the exponent may have more digits than an integer type can hold.
  const double exponent = mark < text.size() ? parse_double(text.substr(mark + 1)).value_or(0) : 0;
  return order + exponent > 0;
}

}  // namespace

std::string decimal_text(double value) {
  // From here up the fixed form would spell out the exact integer, not the shortest digits.
  constexpr double kLargestExactInteger = 0x1p53;
  if (!std::isfinite(value) || std::abs(value) < kLargestExactInteger) {
    return to_text(value, std::chars_format::fixed);
  }
  std::string text = exponent_text(value);
  const std::size_t mark = text.find('e');
  const auto exponent = parse_integer<std::size_t>(text.substr(mark + 1)).value_or(0);
  text.resize(mark);
  std::erase(text, '.');
  // For 1.25e20 the digits 125 are padded to 20 + 1 characters, with one more for a minus sign.
  // This never cuts digits off: doubles from 2^53 up are integers, so their shortest digits end at
  // the units or before.
  text.resize(exponent + (value < 0 ? 2 : 1), '0');
  return text;
}

std::string decimal_text(double value, int digits) {
  return to_text(value, std::chars_format::fixed, digits);
}

std::string exponent_text(double value) {
  return with_minimal_exponent(to_text(value, std::chars_format::scientific));
}

std::string exponent_text(double value, int digits) {
  return with_minimal_exponent(to_text(value, std::chars_format::scientific, digits));
}

std::string real_text(double value) {
  const double size = std::abs(value);
  // The negated range also sends NaN and the infinities this way, so they never gain a ".0".
  if (size != 0 && !(size >= 1e-4 && size < 1e16)) return exponent_text(value);
  std::string text = decimal_text(value);
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

std::optional<double> parse_double(std::string_view text) {
  text = detail::without_plus_sign(text);
  if (text.ends_with(')')) return std::nullopt;  // from_chars would take "nan(...)"
  double value = 0;
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value);
  // from_chars moves its pointer past a well-formed number even when that is out of range, so
  // trailing text is refused before the range matters.
  if (result.ec == std::errc::invalid_argument || result.ptr != end) return std::nullopt;
  if (result.ec == std::errc()) return value;
  return std::copysign(overflows(text) ? kInfinity : 0.0, text.front() == '-' ? -1.0 : 1.0);
}

std::string_view detail::without_plus_sign(std::string_view text) {
  return text.starts_with('+') && !text.starts_with("+-") ? text.substr(1) : text;
}

}  // namespace base
