#pragma once

#include <optional>
#include <string>

/// Environment switches. A look-up walks the whole environment, so read a switch once per solve
/// or per solver, never in a loop.
namespace base {

/// The variable's value, which may be empty, or nothing when it is not set.
std::optional<std::string> environment(const char* name);

/// Whether the variable is set, to any value.
bool environment_has(const char* name);

}  // namespace base
