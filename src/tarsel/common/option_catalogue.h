#pragma once

#include "tarsel/common/registered_options.h"

namespace tarsel {

/// The registry of all of tarsel's options, built on first use and shared by every solve.
const RegisteredOptions& option_catalogue();

}  // namespace tarsel
