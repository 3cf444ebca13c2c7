#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "tarsel/common/exception.h"
#include "tarsel/common/types.h"

namespace tarsel {

/// In the order of the alternatives of `RegisteredOption::default_value`.
enum class OptionType { Number, Integer, String };

struct OptionBound {
  double value;
  bool strict = false;
};

/// The values that a number or integer option admits.
struct OptionRange {
  std::optional<OptionBound> lower;
  std::optional<OptionBound> upper;

  /// NaN lies in no range, not even in one without bounds.
  [[nodiscard]] bool contains(double value) const;
};

/// An allowed value of a string option; "*" admits any text. The texts are literals.
struct OptionChoice {
  OptionChoice(const char* text, const char* meaning = "") : value(text), description(meaning) {}

  std::string_view value;
  std::string_view description;
};

struct RegisteredOption {
  std::string name;
  std::variant<double, Index, std::string> default_value;
  OptionRange range;
  std::vector<OptionChoice> valid_strings;
  std::string short_description;
  std::string long_description;
  std::string category;
  bool advanced = false;  ///< Documented only on request.

  [[nodiscard]] OptionType option_type() const {
    return static_cast<OptionType>(default_value.index());
  }

  /// Compares without regard to letter case.
  [[nodiscard]] bool is_valid_string_value(std::string_view value) const;
};

/// The options that a solver knows, by lower-cased name and in the order of registration.
class RegisteredOptions {
 public:
  RegisteredOptions() = default;
  RegisteredOptions(RegisteredOptions&&) = default;

  /// The category of the options added from now on.
  void set_registering_category(std::string category) { current_category_ = std::move(category); }

  /// Fails, and changes nothing, when the name is taken.
  OrException<void> add_option(RegisteredOption option);

  /// Null for an unknown name. Everything up to the name's first "." is ignored.
  [[nodiscard]] const RegisteredOption* find_registered_option(std::string_view name) const;

  [[nodiscard]] const std::deque<RegisteredOption>& registered_options_in_order() const {
    return options_;
  }

 private:
  std::deque<RegisteredOption> options_;
  std::unordered_map<std::string, const RegisteredOption*> by_name_;
  std::string current_category_;
};

}  // namespace tarsel
