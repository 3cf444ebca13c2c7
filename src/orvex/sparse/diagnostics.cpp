/*
 * Reads environment switches by exact comparison with fixed word lists.
 */
#include "orvex/sparse/diagnostics.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>

#include "base/environment.h"

namespace orvex {
namespace {

// False without a value or for an unlisted word, so `switched_on` and `switched_off` can both be
// false, which leaves the default to the caller.
bool is_one_of(const char* variable, std::initializer_list<std::string_view> words) {
  const auto value = base::environment(variable);
  return value && std::find(words.begin(), words.end(), *value) != words.end();
}

}  // namespace

bool switched_on(const char* variable) { return is_one_of(variable, {"1", "on", "yes", "true"}); }

bool switched_off(const char* variable) { return is_one_of(variable, {"0", "no", "off", "false"}); }

bool trace_requested(const char* variable) { return is_one_of(variable, {"1", "on"}); }

}  // namespace orvex
