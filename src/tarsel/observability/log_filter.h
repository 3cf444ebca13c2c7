#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarsel/observability/log.h"

namespace tarsel::log {

/// Decides which events are written: the directive with the longest prefix of the event's target
/// gives the most verbose level that passes. A target that no directive covers is silent.
class Filter {
 public:
  /// Reads comma-separated directives, each `level` or `target=level`. Nothing when there is no
  /// directive or one is invalid.
  static std::optional<Filter> parse(std::string_view directives);

  /// A later directive for the same prefix wins.
  void add(std::string_view target_prefix, Level level);

  [[nodiscard]] bool admits(Level level, std::string_view target) const;

 private:
  struct Directive {
    std::string prefix;
    Level level;
  };

  std::vector<Directive> directives_;  ///< Longest prefix first.
  Level most_verbose_ = Level::Off;
};

/// The level's name in capitals.
std::string_view level_name(Level level);

}  // namespace tarsel::log
