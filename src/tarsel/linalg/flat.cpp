/*
 * Moves entries between a vector and one contiguous array by walking the vector's blocks in order,
 * so a compound vector is laid out as its components end to end.
 */
#include "tarsel/linalg/flat.h"

#include <algorithm>

#include "base/check.h"

namespace tarsel {

std::vector<double> read_flat(const Vector& vector) {
  std::vector<double> entries;
  entries.reserve(vector.dim());
  for (const DenseVector& block : dense_blocks(vector)) {
    if (block.homogeneous()) {
      // A homogeneous block is expanded from its scalar: dimension 3 with scalar 2 gives 2, 2, 2.
      entries.insert(entries.end(), block.dim(), block.scalar());
    } else if (block.initialized()) {
      entries.insert(entries.end(), block.values().begin(), block.values().end());
    }
  }
  return entries;
}

void read_flat(const Vector& vector, std::span<double> out) {
  base::check(std::ssize(out) >= vector.dim(), "read_flat: too little room");
  auto next = out.begin();
  for (const DenseVector& block : dense_blocks(vector)) {
    next = block.homogeneous() ? std::fill_n(next, block.dim(), block.scalar())
                               : std::copy_n(block.values().begin(), block.dim(), next);
  }
}

void write_flat(Vector& vector, std::span<const double> values) {
  base::check(std::ssize(values) >= vector.dim(), "write_flat: too few values");
  for (DenseVector& block : dense_blocks_mut(vector)) {
    block.set_values(values.first(block.dim()));
    // Drops what this block took, so blocks of 2 and 3 entries receive values 0–1 and 2–4.
    values = values.subspan(block.dim());
  }
}

}  // namespace tarsel
