#pragma once

#include <cstdint>

#include "orvex/ordering/ordering.h"

namespace orvex::ordering {

/// Settings of approximate minimum degree.
struct AmdOptions {
  /// A vertex with more than max(16, dense·√n) neighbours is set aside and ordered last. With a
  /// negative value only the vertices adjacent to all others are.
  double dense = 10.0;
  /// Absorbs every element that the new one contains, not only those adjacent to the pivot.
  bool aggressive = true;
};

/// What a quotient-graph ordering predicts about the factor, and what it met on the way.
struct AmdStats {
  std::uint64_t lnz = 0;      ///< Nonzeros of L below the diagonal (an upper estimate).
  std::uint64_t nms_lu = 0;   ///< Multiply-subtract pairs of an LU factorization.
  std::uint64_t nms_ldl = 0;  ///< Multiply-subtract pairs of an LDLᵀ factorization.
  std::uint32_t ncmpa = 0;    ///< Garbage collections of the workspace.
  std::uint32_t mass_eliminations = 0;
  std::uint32_t supervariable_merges = 0;
  std::uint32_t ndense = 0;
};

/// Orders by approximate minimum degree, with the assembly tree postordered.
[[nodiscard]] OrError<OrderingResult<AmdStats>> amd_order(const CscPatternView& pattern,
                                                          const AmdOptions& options = {});

/// The permutation alone, under the default options.
[[nodiscard]] OrError<Permutation> amd_order_default(const CscPatternView& pattern);

}  // namespace orvex::ordering
