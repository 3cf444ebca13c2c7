#pragma once

#include <optional>
#include <span>
#include <vector>

#include "tarsel/batch/option_overlay.h"
#include "tarsel/batch/warm_start_tnlp.h"
#include "tarsel/py/binding/to_python.h"

/// The `options` and `warms` arguments of the batch functions.
namespace tarsel::py {

/// What the Python side keeps of an instance, to check its warm start and to build its result.
struct InstanceShape {
  std::size_t n = 0;
  std::size_t m = 0;
  std::vector<bool> is_equality;
};

/// Sorts the settings by the types of their values, as `Problem.add_option` does.
OptionOverlay options_from_dict(const std::optional<Dict>& options);

/// Reads an iterable with one `(x, info)` of an earlier solve for each instance. None gives none.
std::vector<WarmIterate> read_warms(const Object& warms, std::span<const InstanceShape> shapes);

}  // namespace tarsel::py
