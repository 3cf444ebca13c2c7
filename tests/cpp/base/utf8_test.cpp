/*
 * Checks that repairing UTF-8 puts U+FFFD in place of ill-formed bytes and leaves well-formed text
 * alone.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(Utf8, ReplacesEachIllFormedSequenceAndNothingElse) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a é € \U0010FFFF", "a é € \U0010FFFF"},
      {"\x80z", "\uFFFDz"},
      {"\xE2\x82z\xF0\x9F\x98", "\uFFFDz\uFFFD"},        // cut short
      {"\xC0\xAF", "\uFFFD\uFFFD"},                      // overlong
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},            // a surrogate
      {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
  };
  for (const auto& [bytes, repaired] : cases) {
    EXPECT_EQ(repaired_utf8(bytes), repaired);
    // Text is valid exactly when the repair changes nothing. A sequence cut short gives one
    // replacement, an overlong one gives one per byte.
    EXPECT_EQ(is_valid_utf8(bytes), bytes == repaired);
  }
}

}  // namespace
}  // namespace base
