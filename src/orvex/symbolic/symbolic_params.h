#pragma once

#include <optional>

#include "orvex/sparse/index.h"

namespace orvex {

/// The knobs of the symbolic analysis. An unset switch is decided from the matrix.
struct SymbolicParams {
  Index amalg_threshold = 16;             ///< Supernodes with fewer columns count as small.
  std::optional<bool> compress;           ///< Keep matched pairs adjacent in the pivot order.
  std::optional<bool> relaxed_postorder;  ///< Move merge candidates next to their parents.
  /// The relative pivot tolerance of the factorization. Two matched columns stay apart where both
  /// would pass a test this strict as pivots of their own, and a commonly accepted one.
  double pivtol = 1e-8;
};

}  // namespace orvex
