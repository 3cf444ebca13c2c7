#include "tarsel/convex/cones/kkt_block.h"

#include "tarsel/convex/checked_size.h"

namespace tarsel::convex {

std::size_t kkt_entry_count(KktShape shape, std::size_t dim) {
  if (shape == KktShape::Dense) return triangle_size(dim);
  return shape == KktShape::Diag ? dim : saturating_sum(saturating_product(2, dim), 1);
}

KktBlock::KktBlock(KktShape block_shape, std::size_t order)
    : shape(block_shape),
      dim(order),
      values(shape == KktShape::Dense ? triangle_size(dim) : dim),
      u(shape == KktShape::DiagPlusRank1 ? dim : 0) {}

void KktBlock::subtract_product(ConstSlice x, Slice y) const {
  if (shape == KktShape::Dense) {
    for (std::size_t i = 0; i < dim; ++i) {
      const ConstSlice row = ConstSlice(values).subspan(triangle_size(i), i + 1);
      y[i] -= dot(row, x.first(i + 1));
      axpy(-x[i], row.first(i), y.first(i));
    }
    return;
  }
  for (std::size_t i = 0; i < dim; ++i) y[i] -= values[i] * x[i];
  if (shape == KktShape::DiagPlusRank1) axpy(-dot(u, x), u, y);
}

}  // namespace tarsel::convex
