/*
 * Asks getenv for a name and copies the value out, so the string does not change when the
 * environment does.
 */
#include "base/environment.h"

#include <cstdlib>

namespace base {

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return value;
}

bool environment_has(const char* name) { return std::getenv(name) != nullptr; }

}  // namespace base
