#pragma once

#include <cstddef>
#include <vector>

#include "tarsel/convex/row_matrix.h"
#include "tarsel/convex/sos/relaxation.h"

namespace tarsel::convex {

/// What the moments of a solved relaxation tell about the global minimizers.
struct SosExtraction {
  std::vector<std::vector<double>> minimizers{};  ///< By ascending Σ √(i + 1)·x[i].
  std::size_t rank = 0;                           ///< Of the moment matrix; 0 unless exact.
  bool is_exact = false;
};

/// The number of eigenvalues that count. Those above 1% of the largest always do and those below
/// 1e-9 of it never; in between the cut falls at the widest gap of more than a factor 100, if any.
[[nodiscard]] std::size_t numerical_rank(const RowMatrix& matrix);

/// The relaxation is exact when its moment matrix is flat, that is, has the rank of its part of
/// lower degree, and the points read from it are feasible and attain `gamma`, the lower bound of
/// the normalized objective. `y` holds the multipliers of the relaxation's equality rows.
[[nodiscard]] SosExtraction sos_extract(const NormalizedSosProblem& problem,
                                        const SosRelaxation& relaxation, ConstSlice y,
                                        double gamma);

}  // namespace tarsel::convex
