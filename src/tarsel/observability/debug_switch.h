#pragma once

#include <string_view>

#include "base/environment.h"
#include "tarsel/observability/log.h"

namespace tarsel {

/// Whether an environment switch asks for DEBUG lines that would then be written. The filter is
/// asked first, so a run without debug logging never searches the environment.
[[nodiscard]] inline bool debug_switch_is_on(const char* variable,
                                             std::string_view target = log::kAlgorithm) {
  return log::enabled(log::Level::Debug, target) && base::environment_has(variable);
}

}  // namespace tarsel
