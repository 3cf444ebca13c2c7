/*
 * Holds option settings grouped by kind of value and later writes them into an options list.
 * Settings keep the order in which they were added, and application runs front to back, so
 * position decides which of two equal names has the last word.
 */
#include "tarsel/batch/option_overlay.h"

#include <algorithm>

#include "base/format.h"
#include "base/number_text.h"
#include "base/text.h"

namespace tarsel {
namespace {

constexpr const char* kPrintLevel = "print_level";

base::Unexpected<std::string> rejection(std::string_view name, std::string_view value,
                                        const Exception& reason) {
  return {base::format("option {}={}: {}", name, value, reason.display_text())};
}

}  // namespace

// Adding at the end is what gives the later overlay its precedence: a tol of 1e-8 followed by an
// appended 1e-6 is set twice, and 1e-6 remains.
void OptionOverlay::append(const OptionOverlay& later) {
  const auto extend = [](auto& list, const auto& more) {
    list.insert(list.end(), more.begin(), more.end());
  };
  extend(string_options, later.string_options);
  extend(numeric_options, later.numeric_options);
  extend(integer_options, later.integer_options);
}

void OptionOverlay::forget(std::string_view name) {
  const auto same_name = [&](const auto& setting) {
    return base::equal_ignoring_case(setting.name, name);
  };
  std::erase_if(string_options, same_name);
  std::erase_if(numeric_options, same_name);
  std::erase_if(integer_options, same_name);
}

// String settings are examined too, because integers are applied after strings and an added 0
// would override a level given as text.
void OptionOverlay::quiet_by_default() {
  const auto sets_level = [](const auto& setting) { return setting.name == kPrintLevel; };
  if (std::ranges::none_of(string_options, sets_level) &&
      std::ranges::none_of(integer_options, sets_level)) {
    integer_options.push_back({kPrintLevel, 0});
  }
}

// Settings made before a rejection stay in `options`; nothing is rolled back.
base::Expected<void, std::string> apply_option_overlay(OptionsList& options,
                                                       const OptionOverlay& overlay) {
  for (const auto& [name, value] : overlay.string_options) {
    const auto set = options.set_string_value(name, value);
    if (!set) return rejection(name, value, set.error());
  }
  for (const auto& [name, value] : overlay.numeric_options) {
    const auto set = options.set_numeric_value(name, value);
    if (!set) return rejection(name, base::decimal_text(value), set.error());
  }
  for (const auto& [name, value] : overlay.integer_options) {
    const auto set = options.set_integer_value(name, value);
    if (!set) return rejection(name, std::to_string(value), set.error());
  }
  return {};
}

}  // namespace tarsel
