#pragma once

#include <span>
#include <vector>

#include "orvex/numeric/numeric_factor.h"
#include "orvex/symbolic/analysis.h"

namespace orvex {

/// What fronts are assembled from.
struct AssemblySources {
  const SymbolicFactor& symbolic;
  std::span<const double> values;   ///< Of the input matrix.
  const NumericFactor& factor;      ///< The scaling, and the supernodes factored so far.
  std::span<double* const> fronts;  ///< The factored fronts whose parents have yet to read them.

  [[nodiscard]] DenseFront front_of(Index s) const {
    return {fronts[s], factor.supernodes[s].front.nrow};
  }
};

/// Fills the front of supernode s with its scaled matrix entries plus its children's contribution
/// blocks, which are added in the children's order.
///
/// The rows of the front are the supernode's own columns, the columns that the children delayed and
/// the outer rows. With `parallel` a large front is shared out in the caller's thread pool.
void assemble_front(const AssemblySources& sources, Index s, DenseFront front, bool parallel,
                    std::vector<double>& scratch);

}  // namespace orvex
