/*
 * Both functions copy the text into the exception, so the caller's view may die while the stack
 * unwinds.
 */
#include "base/check.h"

#include <string>

namespace base {

void fail(std::string_view message) { throw InternalError(std::string(message)); }

void unreachable(std::string_view what) {
  throw InternalError("internal error: entered unreachable code: " + std::string(what));
}

}  // namespace base
