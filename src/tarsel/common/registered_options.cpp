/*
 * Holds the rules for what an option accepts and the lookup of options by name, ignoring case.
 * Options stay in registration order, while an index of lower-case names points into that
 * sequence.
 */
#include "tarsel/common/registered_options.h"

#include <algorithm>
#include <cmath>

#include "base/format.h"
#include "base/text.h"

namespace tarsel {

bool OptionRange::contains(double value) const {
  // Without this, NaN would pass when there are no bounds.
  if (std::isnan(value)) return false;
  const bool above = !lower || (lower->strict ? value > lower->value : value >= lower->value);
  const bool below = !upper || (upper->strict ? value < upper->value : value <= upper->value);
  return above && below;
}

bool RegisteredOption::is_valid_string_value(std::string_view value) const {
  // A "*" entry admits any text; an empty list admits none.
  return std::any_of(valid_strings.begin(), valid_strings.end(), [&](const OptionChoice& choice) {
    return choice.value == "*" || base::equal_ignoring_case(choice.value, value);
  });
}

OrException<void> RegisteredOptions::add_option(RegisteredOption option) {
  std::string key = base::ascii_lower(option.name);
  if (by_name_.contains(key)) {
    return base::Unexpected{Exception(ExceptionType::OPTION_ALREADY_REGISTERED,
                                      base::format("Option {} already registered.", option.name))};
  }
  option.category = current_category_;
  options_.push_back(std::move(option));
  // The index keeps a pointer, so stored options must never move.
  by_name_.emplace(std::move(key), &options_.back());
  return {};
}

const RegisteredOption* RegisteredOptions::find_registered_option(std::string_view name) const {
  // Drops everything up to the first dot: "a.tol" finds "tol".
  if (const std::size_t dot = name.find('.'); dot != std::string_view::npos) {
    name.remove_prefix(dot + 1);
  }
  const auto found = by_name_.find(base::ascii_lower(name));
  return found == by_name_.end() ? nullptr : found->second;
}

}  // namespace tarsel
