#pragma once

#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/expected.h"
#include "base/format.h"
#include "tarsel/common/types.h"

namespace tarsel::nl {

/// Why a file gives no model, in one line. The first one ends the read, from however deep; the
/// entries of this folder hand it to their callers as a value.
class Refusal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

template <class... Args>
[[noreturn]] void refuse(fmt::format_string<Args...> pattern, Args&&... arguments) {
  throw Refusal(base::format(pattern, std::forward<Args>(arguments)...));
}

/// The result of `step`, or the text of its refusal.
template <class Step>
base::Expected<std::invoke_result_t<Step>, std::string> unless_refused(Step step) {
  try {
    return step();
  } catch (const Refusal& refusal) {
    return base::Unexpected{std::string(refusal.what())};
  }
}

/// The most that a model may have of anything that is numbered by an `Index`.
inline constexpr std::size_t kMaxCount = std::numeric_limits<Index>::max();

inline void require_countable(std::size_t count, std::string_view things) {
  if (count > kMaxCount) [[unlikely]] {
    refuse("the model has more than {} {}", kMaxCount, things);
  }
}

}  // namespace tarsel::nl
