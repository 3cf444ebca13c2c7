#include "base/extrema.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

namespace base {

double norm_inf(std::span<const double> x) {
  // Without its sign a double orders like its bit pattern, with NaN above infinity, so an integer
  // maximum carries NaN without a branch. Separate lanes keep the comparisons independent.
  constexpr std::size_t kLanes = 4;
  const auto magnitude = [](double v) { return std::bit_cast<std::int64_t>(std::abs(v)); };
  std::array<std::int64_t, kLanes> largest{};
  std::size_t i = 0;
  for (; i + kLanes <= x.size(); i += kLanes) {
    for (std::size_t lane = 0; lane < kLanes; ++lane) {
      largest[lane] = std::max(largest[lane], magnitude(x[i + lane]));
    }
  }
  for (; i < x.size(); ++i) largest[0] = std::max(largest[0], magnitude(x[i]));
  return std::bit_cast<double>(*std::max_element(largest.begin(), largest.end()));
}

bool all_finite(std::span<const double> x) { return std::isfinite(norm_inf(x)); }

}  // namespace base
