/*
 * Cuts a text into lines that are views of the caller's buffer, passes over those without data,
 * and words why a field is no number.
 */
#include "tarsel/nl/line_reader.h"

#include <algorithm>

namespace tarsel::nl {

std::string_view take_line(std::string_view& text) {
  const std::size_t end = text.find('\n');
  // The emptied text ends the loop in next_content_line after an unterminated last line.
  if (end == std::string_view::npos) return std::exchange(text, {});
  std::string_view line = text.substr(0, end);
  text.remove_prefix(end + 1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

std::optional<ContentLine> LineReader::next_content_line() {
  while (!rest_.empty()) {
    const std::string_view line = take_line(rest_);
    // Without a '#', find gives npos and substr keeps the whole line.
    const std::string_view data = base::trim(line.substr(0, line.find('#')));
    if (!data.empty()) return ContentLine{line, data};
  }
  return std::nullopt;
}

std::string_view LineReader::next_data_line() {
  const auto line = next_content_line();
  if (!line) refuse("unexpected end of file in data line");
  return line->data;
}

std::string_view real_failure(std::string_view text) {
  return text.empty() ? "cannot parse float from empty string" : "invalid float literal";
}

// Presumes that parsing has already failed, so digits alone can only mean a value out of range.
std::string_view integer_failure(std::string_view text, bool is_signed) {
  if (text.empty()) return "cannot parse integer from empty string";
  // An unsigned "-5" keeps its minus and so fails the digit test.
  const bool negative = is_signed && text.starts_with('-');
  if (negative || text.starts_with('+')) text.remove_prefix(1);
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  // A lone sign leaves nothing, which all_of would accept.
  if (text.empty() || !std::all_of(text.begin(), text.end(), is_digit)) {
    return "invalid digit found in string";
  }
  return negative ? "number too small to fit in target type"
                  : "number too large to fit in target type";
}

}  // namespace tarsel::nl
