#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <type_traits>

#include "base/number_text.h"
#include "base/text.h"
#include "tarsel/nl/refusal.h"

namespace tarsel::nl {

/// Removes the first line from a text and returns it without its "\n" or "\r\n".
std::string_view take_line(std::string_view& text);

/// A line that is neither blank nor all comment.
struct ContentLine {
  std::string_view whole;
  std::string_view data;  ///< What stands before the first '#', trimmed. Never empty.
};

/// Walks the content lines of a text.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : rest_(text) {}

  std::optional<ContentLine> next_content_line();

  /// The data of the next content line, which must exist.
  std::string_view next_data_line();

 private:
  std::string_view rest_;
};

/// The first fields of a line. Those that it lacks are empty.
template <std::size_t kCount>
std::array<std::string_view, kCount> split_fields(std::string_view line) {
  std::array<std::string_view, kCount> fields;
  for (std::string_view& field : fields) field = base::take_word(line);
  return fields;
}

/// Why a text is no number of the kind that was asked for.
std::string_view real_failure(std::string_view text);
std::string_view integer_failure(std::string_view text, bool is_signed);

/// The text as a number, or else the refusal "<label>: <why not>".
template <class Number, class... Args>
Number read_number(std::string_view text, fmt::format_string<const Args&...> label,
                   const Args&... arguments) {
  std::string_view failure;
  if constexpr (std::is_floating_point_v<Number>) {
    if (const auto number = base::parse_double(text)) return *number;
    failure = real_failure(text);
  } else {
    if (const auto number = base::parse_integer<Number>(text)) return *number;
    failure = integer_failure(text, std::is_signed_v<Number>);
  }
  refuse("{}: {}", base::format(label, arguments...), failure);
}

}  // namespace tarsel::nl
