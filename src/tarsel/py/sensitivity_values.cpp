/*
 * Checks the pins and deltas of a sensitivity request and packs the four perturbations into one
 * array.
 */
#include "tarsel/py/sensitivity_values.h"

#include <array>

#include "tarsel/py/binding/array.h"
#include "tarsel/py/binding/error.h"

namespace tarsel::py {

std::vector<Index> collect_pin_indices(const std::vector<std::int64_t>& indices, Index m) {
  std::vector<Index> pins;
  pins.reserve(indices.size());
  for (const std::int64_t index : indices) {
    // Tested on the 64-bit value, before the cast below could wrap it into range. With m = 3,
    // indices 0 to 2 pass and 3 raises; repeated ones are kept.
    if (index < 0 || index >= m) {
      raise_value_error("pin_constraint_indices[..] = {} out of range [0, m={})", index, m);
    }
    pins.push_back(static_cast<Index>(index));
  }
  return pins;
}

void check_delta_count(std::size_t n_deltas, std::size_t n_pins) {
  if (n_deltas == n_pins) return;
  raise_value_error("deltas length {} must equal pin_constraint_indices length {}", n_deltas,
                    n_pins);
}

Object perturbation_array(const PdPerturbation& shifts) {
  return make_array(std::array{shifts.delta_x, shifts.delta_s, shifts.delta_c, shifts.delta_d});
}

}  // namespace tarsel::py
