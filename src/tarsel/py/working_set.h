#pragma once

#include <optional>

#include "tarsel/py/binding/object.h"
#include "tarsel/qp/working_set.h"

namespace tarsel::py {

/// Reads a `(bounds, constraints)` tuple of n and m codes; raises ValueError for anything else.
qp::WorkingSet parse_working_set(const Object& object, Index n, Index m);

/// A tuple of two new int8 arrays, or None.
Object working_set_to_python(const std::optional<qp::WorkingSet>& working_set);

}  // namespace tarsel::py
