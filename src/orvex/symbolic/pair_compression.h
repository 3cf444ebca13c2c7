#pragma once

#include <span>
#include <utility>
#include <vector>

#include "orvex/sparse/csc_matrix.h"
#include "orvex/sparse/pattern.h"

namespace orvex {

/// A partition of the variables into likely 2×2 pivots and single variables. Ordering the graph in
/// which each pair is one vertex keeps its members adjacent. The pairs are numbered first.
struct PairCompression {
  std::vector<Index> map;                      ///< The compressed vertex of each variable.
  std::vector<std::pair<Index, Index>> pairs;  ///< Smaller index first.
  std::vector<Index> singles;
};

/// Pairs consecutive variables along the cycles and paths of a matching (the row of each column, or
/// `kNone`).
[[nodiscard]] PairCompression ldlt_compress(std::span<const Index> matching);

/// Makes singles of all pairs where every pair's diagonal entries a and b and the entry g between
/// them have |a/g|·|b/g| ≥ `least`²: in the scaling that gives a and b one size beside g = 1, each
/// makes a pivot of its own whose multiplier is at most 1/`least`. One weak pair keeps them all: it
/// shows diagonals that the values have made weak, and values that move some diagonals move
/// others, so that later values on the same analysis need the pairs that these do not. The test
/// depends on no symmetric scaling of the matrix.
void split_strong_pairs(PairCompression& compression, const CscMatrix& matrix, double least);

/// The quotient pattern, without diagonal entries.
[[nodiscard]] SymmetricPattern compress_pattern(const SymmetricPattern& pattern,
                                                const PairCompression& compression);

/// Turns an order of the compressed vertices into an order of the variables.
[[nodiscard]] std::vector<Index> expand_perm(std::span<const Index> compressed_perm,
                                             const PairCompression& compression);

}  // namespace orvex
