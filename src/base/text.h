#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace base {

/// Turns A to Z into a to z and leaves every other byte alone.
std::string ascii_lower(std::string_view text);

bool equal_ignoring_case(std::string_view a, std::string_view b);

/// Drops Unicode white space from both ends of UTF-8 text.
std::string_view trim(std::string_view text);

/// The pieces between separators, empty ones included.
std::vector<std::string_view> split(std::string_view text, char separator);

/// Removes the next word, and the white space before it, from the text. Empty at the end.
std::string_view take_word(std::string_view& text);

/// The maximal runs of UTF-8 text without Unicode white space.
std::vector<std::string_view> words(std::string_view text);

/// The text as a JSON string: in double quotes, with quotes and control characters escaped.
std::string json_string(std::string_view text);

}  // namespace base
