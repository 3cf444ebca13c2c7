#pragma once

#include <cstddef>
#include <optional>

namespace orvex {

/// Settings of one sparse LU factorization and of its later updates. The matrix is not scaled.
struct LuParams {
  /// Without a value a numerically zero column fails with `SingularBasis`. With one it moves to the
  /// end of the column order, takes a row that no other column needs, and gets a pivot of at least
  /// this magnitude.
  std::optional<double> static_pivot = std::nullopt;
  /// In (0, 1]. The diagonal entry is the pivot if it reaches this share of the largest candidate.
  double pivot_threshold = 1.0;
  /// In [0, 1). Pivots must exceed this share of the largest entry: of the matrix when factoring,
  /// of U when updating.
  double zero_pivot_tol = 1e-13;
  double growth_limit = 1e8;     ///< How far updates may raise the largest entry of U.
  std::size_t max_updates = 64;  ///< Column replacements accepted before a new factor is due.
};

}  // namespace orvex
