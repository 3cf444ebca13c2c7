/*
 * Treats the eight blocks of a primal-dual vector as one long array, to size it, to find its
 * largest magnitude and to copy it. Both copies walk the blocks in the same order, so write_flat
 * undoes read_flat.
 */
#include "tarsel/kkt/pd_vector_view.h"

#include "base/extrema.h"
#include "tarsel/linalg/flat.h"

namespace tarsel {

std::size_t PdVectorView::dim() const {
  std::size_t total = 0;
  for (std::size_t i = 0; i < kBlockCount; ++i) total += block(i)->dim();
  return total;
}

double PdVectorView::amax() const {
  double largest = 0.0;
  for (std::size_t i = 0; i < kBlockCount; ++i) {
    // Empty blocks are passed over; a NaN, once met, stays the result.
    if (block(i)->dim() > 0) largest = base::max_carrying_nan(largest, block(i)->amax());
  }
  return largest;
}

void read_flat(const PdVectorView& vector, std::span<double> out) {
  for (std::size_t i = 0; i < kBlockCount; ++i) {
    read_flat(*vector.block(i), out);
    // subspan does not check its offset, so `out` needs room for at least dim() entries.
    out = out.subspan(vector.block(i)->dim());
  }
}

void write_flat(IterateBlocks& vector, std::span<const double> values) {
  for (std::size_t i = 0; i < kBlockCount; ++i) {
    write_flat(*vector.block(i), values);
    values = values.subspan(vector.block(i)->dim());
  }
}

}  // namespace tarsel
