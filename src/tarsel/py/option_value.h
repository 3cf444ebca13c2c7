#pragma once

#include <string>

#include "tarsel/batch/option_overlay.h"
#include "tarsel/py/binding/object.h"

namespace tarsel::py {

/// Adds a setting whose kind follows the value's Python type: a str or bool ("yes", "no") sets a
/// string option, an int an integer option, a float a numeric one, in place of any earlier setting
/// of that option. False for any other value, which changes nothing.
[[nodiscard]] bool add_option_value(OptionOverlay& overlay, const std::string& name,
                                    const Object& value);

}  // namespace tarsel::py
