#pragma once

#include <vector>

#include "orvex/lu/lu_matrix.h"

namespace orvex {

/// The order in which a sparse LU eliminates the columns. It depends on the pattern alone.
struct LuSymbolic {
  std::vector<Index> perm;  ///< Entry k is the column eliminated at step k.

  [[nodiscard]] Index m() const { return static_cast<Index>(perm.size()); }
};

/// Orders the columns by approximate minimum degree on AᵀA, whose Cholesky factor contains the
/// pattern of U under any choice of pivot rows. Dense rows are left out of the product.
[[nodiscard]] Result<LuSymbolic> lu_analyze(const LuMatrix& matrix);

}  // namespace orvex
