#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <bit>
#include <cstdint>
#include <limits>

#include "base/extrema.h"

/// A small integer, so that sums cancel and magnitudes tie.
inline double tame_number(FuzzedDataProvider& input) { return input.ConsumeIntegralInRange(-4, 4); }

/// Any double, with the edges of the format far more likely than chance would make them.
inline double wild_number(FuzzedDataProvider& input) {
  using Limits = std::numeric_limits<double>;
  const double edges[] = {
      0.0,           1e-17,           1e-8,      0.5, 1e8, 1e160, Limits::denorm_min(),
      Limits::max(), base::kInfinity, base::kNaN};
  switch (input.ConsumeIntegralInRange(0, 3)) {
    case 0:
      return tame_number(input);
    case 1:
      return input.PickValueInArray(edges);
    case 2:
      return -input.PickValueInArray(edges);
    default:
      return std::bit_cast<double>(input.ConsumeIntegral<std::uint64_t>());
  }
}
