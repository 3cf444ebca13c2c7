/*
 * A filter is a list of prefix directives kept longest first, so the first one that matches a
 * target is the most specific and decides alone. `parse` builds the list through `add`, whose
 * insertion keeps the order that `admits` relies on.
 */
#include "tarsel/observability/log_filter.h"

#include <algorithm>
#include <array>

#include "base/text.h"

namespace tarsel::log {
namespace {

// The position of a name is the numeric value of its `Level`, for parsing and printing alike.
constexpr std::array<std::string_view, 6> kLevelNames = {"OFF",  "ERROR", "WARN",
                                                         "INFO", "DEBUG", "TRACE"};

std::optional<Level> parse_level(std::string_view text) {
  for (std::size_t k = 0; k < kLevelNames.size(); ++k) {
    if (base::equal_ignoring_case(base::trim(text), kLevelNames[k])) return static_cast<Level>(k);
  }
  return std::nullopt;
}

}  // namespace

std::optional<Filter> Filter::parse(std::string_view directives) {
  Filter filter;
  for (const std::string_view directive : base::split(directives, ',')) {
    // Blank items are skipped, so a trailing comma does no harm.
    if (base::trim(directive).empty()) continue;
    const auto sides = base::split(directive, '=');
    const auto level = parse_level(sides.back());
    // More than one equals sign makes the whole text invalid, even if the last part is a level.
    if (!level || sides.size() > 2) return std::nullopt;
    filter.add(sides.size() == 2 ? base::trim(sides.front()) : "", *level);
  }
  if (filter.directives_.empty()) return std::nullopt;
  return filter;
}

void Filter::add(std::string_view target_prefix, Level level) {
  // Stopping at equal length puts a newer directive ahead of an older one with the same prefix,
  // which is how it wins. The empty prefix ends up last, as the fallback.
  const auto place = std::find_if(directives_.begin(), directives_.end(), [&](const Directive& d) {
    return d.prefix.size() <= target_prefix.size();
  });
  directives_.insert(place, {std::string(target_prefix), level});
  most_verbose_ = std::max(most_verbose_, level);
}

bool Filter::admits(Level level, std::string_view target) const {
  // `most_verbose_` bounds every directive, so this turns away most verbose events without
  // comparing prefixes.
  if (level > most_verbose_) return false;
  for (const Directive& directive : directives_) {
    // The match is purely textual: with `tarsel=warn,tarsel::mu=debug`, a DEBUG event for
    // `tarsel::mu` passes and one for `tarsel::sqp` does not.
    if (target.starts_with(directive.prefix)) return level <= directive.level;
  }
  return false;
}

std::string_view level_name(Level level) { return kLevelNames[static_cast<std::size_t>(level)]; }

}  // namespace tarsel::log
