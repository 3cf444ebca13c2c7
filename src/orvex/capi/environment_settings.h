#pragma once

#include "orvex/numeric/ldlt_settings.h"

namespace orvex {

/// The settings of a C handle: the defaults, overlaid with the variables that orvex.h lists. A
/// value that makes no sense is ignored, for `ORVEX_SCALING` with a warning.
[[nodiscard]] LdltSettings settings_from_environment();

}  // namespace orvex
