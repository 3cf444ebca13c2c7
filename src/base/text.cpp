/*
 * Cuts, trims, compares and escapes text without regard to the locale. trim and words rest on
 * take_word, which shortens the caller's view as it goes, and leading_space decides for them what
 * white space is. The pieces returned are views into the input and must not outlive it.
 */
#include "base/text.h"

#include <algorithm>

#include "base/format.h"

namespace base {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

/// The length in bytes of the white-space character that begins the text, or 0.
std::size_t leading_space(std::string_view text) {
  static constexpr std::string_view kWideSpaces[] = {
      "\xC2\x85", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
      "\u2004",   "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A",
      "\u2028",   "\u2029", "\u202F", "\u205F", "\u3000"};
  // The text must not be empty, which take_word tests before each call. The cast keeps bytes from
  // 0x80 up from comparing as negative where char is signed.
  const auto first = static_cast<unsigned char>(text.front());
  if (first < 0x80) return first == ' ' || (first >= '\t' && first <= '\r') ? 1 : 0;
  for (const std::string_view space : kWideSpaces) {
    if (text.starts_with(space)) return space.size();
  }
  return 0;
}

bool is_ascii_graphic(char c) { return c >= '!' && c <= '~'; }

}  // namespace

std::string_view take_word(std::string_view& text) {
  while (!text.empty() && leading_space(text) > 0) text.remove_prefix(leading_space(text));
  // Stepping by single bytes cannot find a space inside another character, because every wide
  // space begins with a UTF-8 lead byte, which no continuation byte equals.
  std::size_t length = 0;
  while (length < text.size() && leading_space(text.substr(length)) == 0) ++length;
  const std::string_view word = text.substr(0, length);
  text.remove_prefix(length);
  return word;
}

std::string ascii_lower(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(), lower);
  return result;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return lower(x) == lower(y); });
}

std::string_view trim(std::string_view text) {
  // Graphic ASCII at both ends leaves nothing to drop, which spares the walk over every word.
  if (text.empty() || (is_ascii_graphic(text.front()) && is_ascii_graphic(text.back())))
    return text;
  const std::string_view first = take_word(text);
  std::string_view last = first;
  for (auto word = take_word(text); !word.empty(); word = take_word(text)) last = word;
  // Spans from the start of the first word to the end of the last, so white space between words
  // stays. If there is no word, both are the same empty view.
  return {first.begin(), last.end()};
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  while (true) {
    const std::size_t end = text.find(separator);
    pieces.push_back(text.substr(0, end));
    // The piece after the last separator is added before returning, so "a," gives "a" and an empty
    // piece, and empty text gives one empty piece.
    if (end == std::string_view::npos) return pieces;
    text.remove_prefix(end + 1);
  }
}

std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> found;
  for (auto word = take_word(text); !word.empty(); word = take_word(text)) found.push_back(word);
  return found;
}

std::string json_string(std::string_view text) {
  constexpr std::string_view kEscaped = "\"\\\n\r\t";
  // Matches kEscaped position by position: a line feed, at index 2, is written as a backslash and
  // n.
  constexpr std::string_view kEscapeLetters = "\"\\nrt";
  std::string result = "\"";
  for (const char c : text) {
    if (const std::size_t k = kEscaped.find(c); k != std::string_view::npos) {
      result += {'\\', kEscapeLetters[k]};
    } else if (static_cast<unsigned char>(c) < ' ') {
      result += format("\\u{:04x}", static_cast<int>(c));
    } else {
      result += c;
    }
  }
  return result + '"';
}

}  // namespace base
