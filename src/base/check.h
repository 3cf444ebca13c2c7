#pragma once

#include <stdexcept>
#include <string_view>

namespace base {

/// A broken invariant or precondition. It ends the current call, never the process: the Python
/// and C boundaries translate it. Failures that a correct program can meet are values instead.
class InternalError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

/// Throws an `InternalError` with exactly this message.
[[noreturn]] void fail(std::string_view message);

/// Throws an `InternalError` whose message says that `what` was thought impossible.
[[noreturn]] void unreachable(std::string_view what);

/// Throws an `InternalError` with this message unless `condition` holds. Active in every build.
inline void check(bool condition, const char* message) {
  if (!condition) [[unlikely]] {
    fail(message);
  }
}

}  // namespace base
