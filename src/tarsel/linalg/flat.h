#pragma once

#include <span>
#include <vector>

#include "tarsel/linalg/compound_vector.h"
#include "tarsel/linalg/dense_vector.h"

// Access to the entries of a vector of either kind, block after block.

namespace tarsel {

/// The components of a compound vector, or a dense vector as its own single block. Vectors of one
/// shape have matching blocks, so a loop over them serves both kinds.
[[nodiscard]] inline std::span<const DenseVector> dense_blocks(const Vector& vector) {
  if (const auto* dense = vector.as<DenseVector>()) return {dense, 1};
  return static_cast<const CompoundVector&>(vector).comps();
}

[[nodiscard]] inline std::span<DenseVector> dense_blocks_mut(Vector& vector) {
  if (auto* dense = vector.as<DenseVector>()) return {dense, 1};
  return static_cast<CompoundVector&>(vector).comps_mut();
}

/// The entries of `vector`; blocks without values contribute none.
[[nodiscard]] std::vector<double> read_flat(const Vector& vector);

/// Copies the entries of `vector` to the front of `out`.
void read_flat(const Vector& vector, std::span<double> out);

/// Gives `vector` the first `dim` of `values`.
void write_flat(Vector& vector, std::span<const double> values);

}  // namespace tarsel
