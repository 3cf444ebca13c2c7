/*
 * Overrides a variable while an object lives, then puts back the value read beforehand, or unsets
 * the variable if there was none.
 */
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "base/environment.h"

namespace tarsel::testing {

/// Sets an environment variable for the length of a scope.
class [[nodiscard]] ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::string& value)
      : name_(name), previous_(base::environment(name)) {
    setenv(name_, value.c_str(), 1);
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  ~ScopedEnvironment() { previous_ ? setenv(name_, previous_->c_str(), 1) : unsetenv(name_); }

 private:
  // Not a copy: the string must outlive the object, whose destructor uses it.
  const char* name_;
  std::optional<std::string> previous_;
};

}  // namespace tarsel::testing
