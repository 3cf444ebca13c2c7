/*
 * Turns a symmetric pattern into a fill-reducing permutation by running one of five ordering
 * routines on a checked CSC view of it. Every routine's result passes through one lambda, which
 * maps an error to InvalidInput or has the permutation's length and index range checked. Failures
 * come back in the Result, whereas an automatic method is a caller's mistake and ends in
 * unreachable.
 */
#include "orvex/symbolic/order_pattern.h"

#include <utility>

#include "base/format.h"
#include "orvex/ordering/amd.h"
#include "orvex/ordering/amf.h"
#include "orvex/ordering/compressed_dissection.h"
#include "orvex/ordering/cover_dissection.h"
#include "orvex/ordering/flow_dissection.h"

namespace orvex {
namespace {

// For n=3, {0, 1} fails on its length and {0, 3, 1} on the 3, so each entry of an accepted
// permutation can index an array of n elements.
Result<Ordering> validated(Ordering ordering, Index n) {
  if (std::ssize(ordering.perm) != n) {
    return failure(InvalidInput{
        base::format("external ordering returned {} entries for n={}", ordering.perm.size(), n)});
  }
  for (const Index v : ordering.perm) {
    if (v < 0) return failure(InvalidInput{"external ordering returned negative index"});
    if (v >= n) return failure(InvalidInput{"external ordering returned out-of-range index"});
  }
  return ordering;
}

}  // namespace

Result<Ordering> order_pattern(OrderingMethod method, const SymmetricPattern& pattern) {
  const auto view = ordering::csc_pattern_view(pattern.n, pattern.col_ptr, pattern.row_idx);
  if (!view) return failure(InvalidInput{"malformed CSC pattern"});

  const auto adopt = [&](auto result, OrderingMethod used) -> Result<Ordering> {
    if (!result) {
      return failure(InvalidInput{"external ordering failed: " + to_string(result.error())});
    }
    return validated({std::move(result->perm), used}, pattern.n);
  };
  switch (method) {
    case OrderingMethod::Amd:
      return adopt(ordering::amd_order(*view), method);
    case OrderingMethod::Amf:
      return adopt(ordering::amf_order(*view), method);
    case OrderingMethod::MetisND:
      return adopt(ordering::metis_order(*view), method);
    case OrderingMethod::ScotchND: {
      auto result = ordering::scotch_order(*view);
      // Must be read before the result is moved into adopt. A failed result counts as not
      // dissected, but adopt then returns the error and ignores the method.
      const bool dissected = result && result->stats.separator_vertices > 0;
      return adopt(std::move(result), dissected ? method : OrderingMethod::Amd);
    }
    case OrderingMethod::KahipND:
      return adopt(ordering::kahip_order(*view), method);
    case OrderingMethod::Auto:
    case OrderingMethod::AutoRace:
      break;
  }
  base::unreachable("the analysis resolves automatic methods before it orders");
}

}  // namespace orvex
