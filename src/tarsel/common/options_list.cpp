/*
 * Stores the user's settings as text and turns them back into typed values on reading. The typed
 * setters share one path that checks name, kind and value against the registry before storing, and
 * the typed getters share another that looks for a user value first and then for the registered
 * default. What differs between strings, integers and numbers sits in the `Kind` specializations.
 * Booleans have no kind of their own and are read as the strings "yes" and "no".
 */
#include "tarsel/common/options_list.h"

#include <algorithm>
#include <utility>

#include "base/format.h"
#include "base/number_text.h"
#include "base/text.h"
#include "tarsel/common/option_catalogue.h"

namespace tarsel {
namespace {

// The default argument is evaluated where `invalid` is called, so the exception carries the line
// of that call and not of this function.
base::Unexpected<Exception> invalid(std::string message, std::uint32_t line = __builtin_LINE()) {
  return {Exception(ExceptionType::OPTION_INVALID, std::move(message), __FILE__, line)};
}

/// How values of one option type are checked, stored as text and read back.
template <class T>
struct Kind;

// Text is lower-cased when stored, so "Yes" is read back as "yes". Registered defaults do not pass
// through here and keep their spelling.
template <>
struct Kind<std::string> {
  static constexpr std::string_view kName = "String";
  static constexpr std::string_view kAdjective = "a string";

  static OrException<void> check(const RegisteredOption& option, std::string_view name,
                                 const std::string& value) {
    if (option.is_valid_string_value(value)) return {};
    return invalid(base::format(R"(Invalid value "{}" for string option "{}".)", value, name));
  }
  static std::string to_text(const std::string& value) { return base::ascii_lower(value); }
  static std::optional<std::string> parse(const std::string& text) { return text; }
};

template <>
struct Kind<Index> {
  static constexpr std::string_view kName = "Integer";
  static constexpr std::string_view kAdjective = "an integer";

  static OrException<void> check(const RegisteredOption& option, std::string_view name,
                                 std::int64_t value) {
    // The value arrives in 64 bits and must fit `Index` before anything else: a wider one is
    // reported as out of range instead of being cut down later.
    if (std::in_range<Index>(value) && option.range.contains(static_cast<double>(value))) return {};
    return invalid(base::format(R"(Integer value {} for option "{}" out of range.)", value, name));
  }
  static std::string to_text(std::int64_t value) { return std::to_string(value); }
  static std::optional<Index> parse(const std::string& text) {
    return base::parse_integer<Index>(base::trim(text));
  }
};

template <>
struct Kind<double> {
  static constexpr std::string_view kName = "Number";
  static constexpr std::string_view kAdjective = "a numeric";
  static constexpr int kStoredDigits = 18;

  static OrException<void> check(const RegisteredOption& option, std::string_view name,
                                 double value) {
    if (option.range.contains(value)) return {};
    return invalid(base::format(R"(Numeric value {} for option "{}" out of range.)",
                                base::decimal_text(value), name));
  }
  // A double needs 17 significant digits to survive the trip through text unchanged, so fewer
  // stored digits could alter the user's value.
  static std::string to_text(double value) { return base::exponent_text(value, kStoredDigits); }
  static std::optional<double> parse(const std::string& text) {
    // Lower-casing comes first so that "1.5D-3" also ends up as "1.5e-3".
    std::string number = base::ascii_lower(base::trim(text));
    std::replace(number.begin(), number.end(), 'd', 'e');  // Fortran writes 1.5d-3
    return base::parse_double(number);
  }
};

template <class T>
base::Unexpected<Exception> wrong_kind(std::string_view name) {
  return invalid(base::format(R"(Option "{}" is not {} option.)", name, Kind<T>::kAdjective));
}

}  // namespace

OptionsList::OptionsList() : registry_(&option_catalogue()) {}

// `T` names the option's kind and `Given` the type passed in, which differ for integers.
// Validation comes before the clobber check, so a bad value is an error even where the earlier
// setting is locked; a good value is then refused with false, not with an error.
template <class T, class Given>
OrException<bool> OptionsList::set(std::string_view name, const Given& value, OptionFlags flags) {
  if (registry_ != nullptr) {
    const RegisteredOption* option = registry_->find_registered_option(name);
    if (option == nullptr) return invalid(base::format(R"(Unknown option "{}".)", name));
    if (!std::holds_alternative<T>(option->default_value)) return wrong_kind<T>(name);
    if (auto valid = Kind<T>::check(*option, name, value); !valid) {
      return base::Unexpected{valid.error()};
    }
  }
  if (!will_allow_clobber(name)) return false;
  // The whole name is the key, including a prefix that the registry ignores: "a.tol" is checked as
  // "tol" but stored apart from it. Replacing an entry also replaces its flags and sets its read
  // count back to 0.
  values_[base::ascii_lower(name)] = {Kind<T>::to_text(value), flags};
  return true;
}

template <class T>
OrException<OptionReading<T>> OptionsList::get(std::string_view name,
                                               std::string_view prefix) const {
  if (const OptionValue* entry = find_user_value(name, prefix)) {
    // Counted before parsing, so a value that cannot be parsed is still listed as used.
    ++entry->read_count;
    if (auto value = Kind<T>::parse(entry->value)) return OptionReading<T>{*value, true};
    return invalid(base::format(R"(Option "{}": cannot parse value "{}" as {}.)", name,
                                entry->value, Kind<T>::kName));
  }
  const auto* option = registry_ != nullptr ? registry_->find_registered_option(name) : nullptr;
  // An unset name that the registry does not know is no error here: a number reads as 0 and a
  // string as empty, with `set_by_user` false.
  if (option == nullptr) return OptionReading<T>{};
  if (const T* value = std::get_if<T>(&option->default_value)) return OptionReading<T>{*value};
  return wrong_kind<T>(name);
}

template <class T>
std::optional<T> OptionsList::user_value(std::string_view name, Getter<T> getter) const {
  // The map's transparent comparison finds the name without building a string, which keeps unset
  // options cheap but requires a lower-case `name`: "Tol" would miss "tol". It also keeps
  // registered defaults out of the result.
  if (!values_.contains(name)) return std::nullopt;
  const auto reading = (this->*getter)(name, "");
  if (!reading) return std::nullopt;
  return reading->value;
}

OrException<bool> OptionsList::set_string_value(std::string_view name, std::string_view value,
                                                OptionFlags flags) {
  return set<std::string>(name, std::string(value), flags);
}

OrException<bool> OptionsList::set_integer_value(std::string_view name, std::int64_t value,
                                                 OptionFlags flags) {
  return set<Index>(name, value, flags);
}

OrException<bool> OptionsList::set_numeric_value(std::string_view name, double value,
                                                 OptionFlags flags) {
  return set<double>(name, value, flags);
}

OrException<OptionReading<std::string>> OptionsList::get_string_value(
    std::string_view name, std::string_view prefix) const {
  return get<std::string>(name, prefix);
}

OrException<OptionReading<bool>> OptionsList::get_bool_value(std::string_view name,
                                                             std::string_view prefix) const {
  const auto reading = get_string_value(name, prefix);
  if (!reading) return base::Unexpected{reading.error()};
  // Needed for a registered default, which may be spelled "Yes". Other words, such as "true" or
  // "1", are errors.
  const std::string text = base::ascii_lower(reading->value);
  if (text != "no" && text != "yes") {
    return invalid(base::format(R"(Option "{}" has non-boolean value "{}".)", name, text));
  }
  return OptionReading<bool>{text == "yes", reading->set_by_user};
}

OrException<OptionReading<Index>> OptionsList::get_integer_value(std::string_view name,
                                                                 std::string_view prefix) const {
  return get<Index>(name, prefix);
}

OrException<OptionReading<double>> OptionsList::get_numeric_value(std::string_view name,
                                                                  std::string_view prefix) const {
  return get<double>(name, prefix);
}

std::optional<std::string> OptionsList::user_string(std::string_view name) const {
  return user_value(name, &OptionsList::get_string_value);
}

std::optional<bool> OptionsList::user_bool(std::string_view name) const {
  return user_value(name, &OptionsList::get_bool_value);
}

std::optional<Index> OptionsList::user_integer(std::string_view name) const {
  return user_value(name, &OptionsList::get_integer_value);
}

std::optional<double> OptionsList::user_number(std::string_view name) const {
  return user_value(name, &OptionsList::get_numeric_value);
}

const OptionValue* OptionsList::find_user_value(std::string_view name,
                                                std::string_view prefix) const {
  const std::string key = base::ascii_lower(name);
  // Prefix and name are joined as they are, so the prefix brings its own dot: "a." and "tol" look
  // up "a.tol" and then plain "tol".
  auto found = prefix.empty() ? values_.end() : values_.find(base::ascii_lower(prefix) + key);
  if (found == values_.end()) found = values_.find(key);
  return found == values_.end() ? nullptr : &found->second;
}

// Looks at this exact name only, so a locked "tol" does not stop "a.tol" from being set.
bool OptionsList::will_allow_clobber(std::string_view name) const {
  const OptionValue* entry = find_user_value(name);
  return entry == nullptr || entry->flags.allow_clobber;
}

std::string OptionsList::user_options_text() const {
  std::string text;
  // The map gives the settings in alphabetical order of their lower-case names, not in the order
  // they were set.
  for (const auto& [name, entry] : values_) {
    if (entry.flags.dont_print) continue;
    text +=
        base::format("{} {} ({})\n", name, entry.value, entry.read_count > 0 ? "used" : "notused");
  }
  return text;
}

}  // namespace tarsel
