#pragma once

#include <initializer_list>
#include <string_view>
#include <utility>

#include "tarsel/common/options_list.h"

namespace tarsel {

/// Overwrites settings with the values that the user has set, and leaves the others as they are.
class OptionReader {
 public:
  explicit OptionReader(const OptionsList& options) : options_(options) {}

  void operator()(std::string_view name, double& setting) const {
    setting = options_.user_number(name).value_or(setting);
  }
  void operator()(std::string_view name, Index& setting) const {
    setting = options_.user_integer(name).value_or(setting);
  }
  void operator()(std::string_view name, bool& setting) const {
    setting = options_.user_bool(name).value_or(setting);
  }

  /// A choice by name. A text that is not listed means the first one.
  template <class Choice>
  void operator()(std::string_view name, Choice& setting,
                  std::initializer_list<std::pair<std::string_view, Choice>> choices) const {
    const auto text = options_.user_string(name);
    if (!text) return;
    setting = choices.begin()->second;
    for (const auto& [spelling, choice] : choices) {
      if (spelling == *text) setting = choice;
    }
  }

 private:
  const OptionsList& options_;
};

}  // namespace tarsel
