#include "base/utf8.h"

#include <algorithm>

namespace base {
namespace {

/// The lead bytes of well-formed sequences, with the second bytes that each admits. The narrow
/// ranges rule out overlong forms, surrogates and values beyond U+10FFFF.
struct Lead {
  unsigned char first, last;
  unsigned char lowest_second, highest_second;
  std::size_t length;
};

constexpr Lead kLeads[] = {
    {0xC2, 0xDF, 0x80, 0xBF, 2}, {0xE0, 0xE0, 0xA0, 0xBF, 3}, {0xE1, 0xEC, 0x80, 0xBF, 3},
    {0xED, 0xED, 0x80, 0x9F, 3}, {0xEE, 0xEF, 0x80, 0xBF, 3}, {0xF0, 0xF0, 0x90, 0xBF, 4},
    {0xF1, 0xF3, 0x80, 0xBF, 4}, {0xF4, 0xF4, 0x80, 0x8F, 4},
};

/// A character, or as much of one as is well formed, but at least one byte.
struct Sequence {
  std::size_t length;
  bool valid;
};

bool is_ascii(char byte) { return (byte & 0x80) == 0; }

Sequence first_sequence(std::string_view bytes) {
  if (is_ascii(bytes.front())) return {1, true};
  const auto first = static_cast<unsigned char>(bytes[0]);
  const auto second = static_cast<unsigned char>(bytes.size() > 1 ? bytes[1] : '\0');
  for (const Lead& lead : kLeads) {
    if (first < lead.first || first > lead.last) continue;
    if (second < lead.lowest_second || second > lead.highest_second) break;
    std::size_t length = 2;
    while (length < std::min(lead.length, bytes.size()) && continues_character(bytes[length])) {
      ++length;
    }
    return {length, length == lead.length};
  }
  return {1, false};
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  // Most texts are plain ASCII, and this form of the test vectorizes.
  char all_bits = 0;
  for (const char byte : bytes) all_bits |= byte;
  if (is_ascii(all_bits)) return true;

  while (!bytes.empty()) {
    const Sequence sequence = first_sequence(bytes);
    if (!sequence.valid) return false;
    bytes.remove_prefix(sequence.length);
  }
  return true;
}

std::string repaired_utf8(std::string_view bytes) {
  std::string text;
  while (!bytes.empty()) {
    const Sequence sequence = first_sequence(bytes);
    text += sequence.valid ? bytes.substr(0, sequence.length) : "\uFFFD";
    bytes.remove_prefix(sequence.length);
  }
  return text;
}

std::string_view first_character(std::string_view text) {
  return text.substr(0, first_sequence(text).length);
}

}  // namespace base
