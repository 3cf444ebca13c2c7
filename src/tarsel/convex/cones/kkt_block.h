#pragma once

#include <cstddef>
#include <vector>

#include "tarsel/convex/vector_ops.h"

namespace tarsel::convex {

/// How the matrix H of a cone's scaling is stored. It depends on the cone, never on the iterate.
enum class KktShape {
  Diag,           ///< H = diag(values)
  DiagPlusRank1,  ///< H = diag(values) + u·uᵀ; the KKT matrix gets an extra row for u.
  Dense,          ///< `values` is the lower triangle of H, row by row.
};

/// The number of KKT entries that a block of this shape and order takes; saturates.
[[nodiscard]] std::size_t kkt_entry_count(KktShape shape, std::size_t dim);

/// The symmetric matrix H that turns a cone's dual step into its primal step, Δs = −w − H·Δz.
struct KktBlock {
  /// H = 0.
  KktBlock(KktShape block_shape, std::size_t order);

  /// y −= H·x.
  void subtract_product(ConstSlice x, Slice y) const;

  KktShape shape;
  std::size_t dim;
  std::vector<double> values;
  std::vector<double> u;
};

}  // namespace tarsel::convex
