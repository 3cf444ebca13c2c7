#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "tarsel/common/exception.h"
#include "tarsel/common/types.h"

namespace tarsel {

class RegisteredOptions;

struct OptionFlags {
  bool allow_clobber = true;  ///< A later setting may replace this one.
  bool dont_print = false;    ///< Left out of the listing of user-set options.
};

/// One stored setting.
struct OptionValue {
  std::string value;
  OptionFlags flags;
  mutable int read_count = 0;
};

template <class T>
struct OptionReading {
  T value{};
  bool set_by_user = false;
};

/// The option values of one solve, by lower-cased name. Reads are counted, so even a const list
/// serves one thread at a time.
class OptionsList {
 public:
  /// Checks names and values against the catalogue.
  OptionsList();
  /// Checks against this registry, which must outlive the list, or against nothing if it is null.
  explicit OptionsList(const RegisteredOptions* registry) : registry_(registry) {}

  /// Each answers whether the value was stored: an earlier setting may forbid its replacement.
  OrException<bool> set_string_value(std::string_view name, std::string_view value,
                                     OptionFlags flags = {});
  OrException<bool> set_integer_value(std::string_view name, std::int64_t value,
                                      OptionFlags flags = {});
  OrException<bool> set_numeric_value(std::string_view name, double value, OptionFlags flags = {});

  /// The value set under `prefix` + `name` or under `name`, or else the registered default.
  OrException<OptionReading<std::string>> get_string_value(std::string_view name,
                                                           std::string_view prefix = "") const;
  OrException<OptionReading<bool>> get_bool_value(std::string_view name,
                                                  std::string_view prefix = "") const;
  OrException<OptionReading<Index>> get_integer_value(std::string_view name,
                                                      std::string_view prefix = "") const;
  OrException<OptionReading<double>> get_numeric_value(std::string_view name,
                                                       std::string_view prefix = "") const;

  /// How solvers read: the user's value, or nothing when it is unset or unreadable, so that the
  /// reader's own default applies. `name` is in lower case. An unset option costs almost nothing.
  [[nodiscard]] std::optional<std::string> user_string(std::string_view name) const;
  [[nodiscard]] std::optional<bool> user_bool(std::string_view name) const;
  [[nodiscard]] std::optional<Index> user_integer(std::string_view name) const;
  [[nodiscard]] std::optional<double> user_number(std::string_view name) const;

  /// The stored setting, or null. This is not counted as a read.
  [[nodiscard]] const OptionValue* find_user_value(std::string_view name,
                                                   std::string_view prefix = "") const;
  [[nodiscard]] bool will_allow_clobber(std::string_view name) const;

  /// A line for each setting: its name, its value and whether it has been read.
  [[nodiscard]] std::string user_options_text() const;

  [[nodiscard]] const RegisteredOptions* registry() const { return registry_; }

 private:
  template <class T>
  using Getter = OrException<OptionReading<T>> (OptionsList::*)(std::string_view,
                                                                std::string_view) const;

  template <class T, class Given>
  OrException<bool> set(std::string_view name, const Given& value, OptionFlags flags);
  template <class T>
  OrException<OptionReading<T>> get(std::string_view name, std::string_view prefix) const;
  template <class T>
  std::optional<T> user_value(std::string_view name, Getter<T> getter) const;

  const RegisteredOptions* registry_;
  std::map<std::string, OptionValue, std::less<>> values_;
};

}  // namespace tarsel
