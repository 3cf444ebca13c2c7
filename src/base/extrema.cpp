#include "base/extrema.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "base/vectorized.h"

namespace base {

BASE_VECTORIZED double norm_inf(std::span<const double> x) {
  // Without its sign a double orders like its bit pattern, with NaN above infinity, so an integer
  // maximum carries NaN without a branch.
  std::int64_t largest = 0;
  for (const double value : x) {
    largest = std::max(largest, std::bit_cast<std::int64_t>(value) & INT64_MAX);
  }
  return std::bit_cast<double>(largest);
}

bool all_finite(std::span<const double> x) { return std::isfinite(norm_inf(x)); }

}  // namespace base
