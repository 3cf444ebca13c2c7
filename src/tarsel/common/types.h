#pragma once

#include <cstdint>

namespace tarsel {

/// Indices, dimensions and entry counts everywhere above the sparse solvers.
using Index = std::int32_t;

}  // namespace tarsel
