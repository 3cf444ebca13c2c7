#pragma once

#include <vector>

#include "orvex/sparse/error.h"
#include "orvex/sparse/pattern.h"
#include "orvex/symbolic/ordering_method.h"

namespace orvex {

/// A fill-reducing permutation, new to old, and the method that produced it.
struct Ordering {
  std::vector<Index> perm;
  OrderingMethod method_used = OrderingMethod::Amd;
};

/// Runs one concrete method, neither `Auto` nor `AutoRace`, with its default options. `ScotchND`
/// reports `Amd` when it found no separator.
[[nodiscard]] Result<Ordering> order_pattern(OrderingMethod method,
                                             const SymmetricPattern& pattern);

}  // namespace orvex
