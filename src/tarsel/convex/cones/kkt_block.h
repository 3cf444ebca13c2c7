#pragma once

#include <cstddef>
#include <vector>

#include "tarsel/convex/row_matrix.h"
#include "tarsel/convex/vector_ops.h"

namespace tarsel::convex {

/// How the matrix H of a cone's scaling is stored. It depends on the cone, never on the iterate.
///
/// Near a solution the eigenvalues of H range from μ to 1/μ, so at μ = 1e-8 the rounding of its
/// entries swamps the smallest. A term u·uᵀ is therefore never formed: u gets an extra KKT row.
enum class KktShape {
  Diag,           ///< H = diag(values)
  DiagPlusRank1,  ///< H = diag(values) + u·uᵀ
  SumOfSquares,   ///< H = Σ uₖ·uₖᵀ, with as many terms as rows; `values` is zero.
  Dense,          ///< `values` is the lower triangle of H, row by row.
};

/// The number of terms u·uᵀ in a block of this shape and order.
[[nodiscard]] std::size_t extra_row_count(KktShape shape, std::size_t dim);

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
  RowMatrix u;  ///< One row for each term.
};

}  // namespace tarsel::convex
