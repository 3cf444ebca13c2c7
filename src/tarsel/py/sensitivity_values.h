#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tarsel/common/types.h"
#include "tarsel/py/binding/object.h"
#include "tarsel/state/pd_perturbation.h"

/// The arguments and results that `Solver` and `Problem.solve_with_sens` have in common.
namespace tarsel::py {

/// Raises ValueError for the first index that does not name one of the `m` constraints.
std::vector<Index> collect_pin_indices(const std::vector<std::int64_t>& indices, Index m);

/// Raises ValueError unless there is one delta for each pin.
void check_delta_count(std::size_t n_deltas, std::size_t n_pins);

/// δx, δs, δc and δd.
Object perturbation_array(const PdPerturbation& shifts);

}  // namespace tarsel::py
