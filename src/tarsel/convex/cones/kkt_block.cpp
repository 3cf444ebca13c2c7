/*
 * Counts the KKT entries of a cone's block and applies its H, keeping the terms u·uᵀ as separate
 * vectors.
 */
#include "tarsel/convex/cones/kkt_block.h"

#include "tarsel/convex/checked_size.h"

namespace tarsel::convex {

std::size_t extra_row_count(KktShape shape, std::size_t dim) {
  if (shape == KktShape::SumOfSquares) return dim;
  return shape == KktShape::DiagPlusRank1 ? 1 : 0;
}

std::size_t kkt_entry_count(KktShape shape, std::size_t dim) {
  if (shape == KktShape::Dense) return triangle_size(dim);
  // Each extra row holds the dim entries of u and one diagonal entry: DiagPlusRank1 of order 3
  // takes 3 + 1·4 = 7.
  return saturating_sum(dim, saturating_product(extra_row_count(shape, dim), dim + 1));
}

KktBlock::KktBlock(KktShape block_shape, std::size_t order)
    : shape(block_shape),
      dim(order),
      values(shape == KktShape::Dense ? triangle_size(dim) : dim),
      u(extra_row_count(shape, dim), dim) {}

void KktBlock::subtract_product(ConstSlice x, Slice y) const {
  if (shape == KktShape::Dense) {
    for (std::size_t i = 0; i < dim; ++i) {
      // Stored row i serves as row i, diagonal included, and then as column i without it, so the
      // diagonal counts once.
      const ConstSlice row = ConstSlice(values).subspan(triangle_size(i), i + 1);
      y[i] -= dot(row, x.first(i + 1));
      axpy(-x[i], row.first(i), y.first(i));
    }
    return;
  }
  for (std::size_t i = 0; i < dim; ++i) y[i] -= values[i] * x[i];
  for (std::size_t k = 0; k < u.rows(); ++k) axpy(-dot(u.row(k), x), u.row(k), y);
}

}  // namespace tarsel::convex
