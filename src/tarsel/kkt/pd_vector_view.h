#pragma once

#include <cstddef>
#include <span>

#include "tarsel/state/iterates_vector.h"

namespace tarsel {

/// A primal-dual vector whose blocks belong to someone else, so that a right-hand side can be put
/// together without copying. An `IteratesVector` and `IterateBlocks` convert to it.
struct PdVectorView : PrimalDualBlocks<const Vector*> {
  PdVectorView() : PrimalDualBlocks() {}

  template <class Handle>
  PdVectorView(const PrimalDualBlocks<Handle>& owner) {
    for (std::size_t i = 0; i < kBlockCount; ++i) block(i) = &*owner.block(i);
  }

  /// The number of entries in all eight blocks.
  [[nodiscard]] std::size_t dim() const;

  /// The largest magnitude of an entry; NaN if any entry is.
  [[nodiscard]] double amax() const;
};

/// Copies the entries of `vector`, block after block, to the front of `out`.
void read_flat(const PdVectorView& vector, std::span<double> out);

/// Gives `vector`, block after block, the first of `values`.
void write_flat(IterateBlocks& vector, std::span<const double> values);

}  // namespace tarsel
