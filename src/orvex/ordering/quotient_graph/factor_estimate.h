#pragma once

#include <cstdint>
#include <limits>

#include "orvex/ordering/amd.h"

namespace orvex::ordering {

/// Sums the size and cost of a factorization over its fronts.
class FactorEstimate {
 public:
  /// Counts a dense front with f pivots and r further rows.
  void add_front(double f, double r) {
    const double nonzeros = f * r + (f - 1) * f / 2;
    const double updates = f * r * r + r * (f - 1) * f + (f - 1) * f * (2 * f - 1) / 6;
    lnz_ += nonzeros;
    nms_lu_ += updates;
    nms_ldl_ += (updates + nonzeros) / 2;
  }

  void report(AmdStats& stats) const {
    stats.lnz = saturated(lnz_);
    stats.nms_lu = saturated(nms_lu_);
    stats.nms_ldl = saturated(nms_ldl_);
  }

 private:
  static std::uint64_t saturated(double count) {
    constexpr auto kLargest = std::numeric_limits<std::uint64_t>::max();
    return count < static_cast<double>(kLargest) ? static_cast<std::uint64_t>(count) : kLargest;
  }

  double lnz_ = 0;
  double nms_lu_ = 0;
  double nms_ldl_ = 0;
};

}  // namespace orvex::ordering
