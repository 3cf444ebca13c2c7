#pragma once

#include <optional>

#include "orvex/sparse/index.h"

namespace orvex {

/// The knobs of the symbolic analysis. An unset switch is decided from the matrix.
struct SymbolicParams {
  Index amalg_threshold = 16;             ///< Supernodes with fewer columns count as small.
  std::optional<bool> compress;           ///< Keep matched pairs adjacent in the pivot order.
  std::optional<bool> relaxed_postorder;  ///< Move merge candidates next to their parents.
};

}  // namespace orvex
