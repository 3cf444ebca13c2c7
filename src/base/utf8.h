#pragma once

#include <string>
#include <string_view>

namespace base {

[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

/// The bytes with U+FFFD in place of every ill-formed sequence.
[[nodiscard]] std::string repaired_utf8(std::string_view bytes);

/// All bytes of the character that begins a non-empty text.
[[nodiscard]] std::string_view first_character(std::string_view text);

/// Whether the byte stands inside a character rather than at its start.
[[nodiscard]] inline bool continues_character(char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace base
