#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.h"
#include "tarsel/common/options_list.h"

namespace tarsel {

/// Option settings as a caller wrote them, by the kind of their values. Nothing is checked until
/// they are applied, and any number of threads may apply one overlay at once.
struct OptionOverlay {
  template <class Value>
  struct Setting {
    std::string name;
    Value value;
  };

  std::vector<Setting<std::string>> string_options;
  std::vector<Setting<double>> numeric_options;
  std::vector<Setting<std::int64_t>> integer_options;

  /// Adds settings that win over those of their kind that are already here.
  void append(const OptionOverlay& later);

  /// Drops the settings of every kind for `name`, in any letter case. A prefixed name is another
  /// name: its setting is checked as the option after the prefix and then ignored.
  void forget(std::string_view name);

  /// Adds `print_level` 0, unless a string or integer setting has exactly that name.
  void quiet_by_default();
};

/// Sets the strings, then the numbers, then the integers, each in order. It stops at the first
/// setting that is rejected, with the text "option <name>=<value>: <reason>".
base::Expected<void, std::string> apply_option_overlay(OptionsList& options,
                                                       const OptionOverlay& overlay);

}  // namespace tarsel
