/*
 * Computes one factor per row of a symmetric triplet matrix so that the largest entry of each
 * scaled row approaches 1. Each pass measures the rows under the current factors and then corrects
 * these, so the passes build on one another through `scaling_factors`. The index base is settled
 * before the first pass, since the loops index by row and column without range checks.
 */
#include "tarsel/linsol/ruiz_scaling.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <vector>

#include "base/extrema.h"

namespace tarsel {
namespace {

/// Guesses whether the indices count from 0 or 1. Nothing if some then lie outside the matrix.
std::optional<Index> index_base(Index dim, std::span<const Index> rows,
                                std::span<const Index> cols) {
  // Dereferencing the results needs at least one triplet, which the caller ensures by returning
  // early when `nnz` is 0.
  const auto row_range = std::minmax_element(rows.begin(), rows.end());
  const auto col_range = std::minmax_element(cols.begin(), cols.end());
  const Index smallest = std::min(*row_range.first, *col_range.first);
  const Index largest = std::max(*row_range.second, *col_range.second);
  // With `dim` 3, indices 0 to 2 give base 0 and indices 1 to 3 give base 1.
  const Index first = smallest == 0 || largest == dim - 1 ? 0 : 1;
  if (smallest < first || largest - first >= dim) return std::nullopt;
  return first;
}

}  // namespace

bool RuizScaling::compute_scaling_factors(Index dim, Index nnz, std::span<const Index> airn,
                                          std::span<const Index> ajcn,
                                          std::span<const double> values,
                                          std::span<double> scaling_factors) {
  if (dim == 0) return true;
  std::fill(scaling_factors.begin(), scaling_factors.end(), 1.0);
  if (nnz == 0) return true;
  const std::optional<Index> first = index_base(dim, airn.first(nnz), ajcn.first(nnz));
  if (!first) return false;

  std::vector<double> row_max;
  for (int pass = 0; pass < settings_.max_iterations; ++pass) {
    row_max.assign(dim, 0.0);
    for (Index k = 0; k < nnz; ++k) {
      const Index row = airn[k] - *first;
      const Index col = ajcn[k] - *first;
      const double size = std::abs(values[k]) * scaling_factors[row] * scaling_factors[col];
      // A triplet stands for its mirror too, so it counts in both rows.
      row_max[row] = base::max_ignoring_nan(row_max[row], size);
      row_max[col] = base::max_ignoring_nan(row_max[col], size);
    }
    const auto balanced = [&](double size) {
      return size < settings_.min_column_norm || std::abs(size - 1.0) < settings_.tolerance;
    };
    if (std::all_of(row_max.begin(), row_max.end(), balanced)) break;
    for (Index i = 0; i < dim; ++i) {
      // The root is taken because an entry is multiplied by two factors: a lone diagonal entry 4
      // gets the factor 1/2, and 4 · 1/2 · 1/2 = 1.
      if (row_max[i] >= settings_.min_column_norm) scaling_factors[i] /= std::sqrt(row_max[i]);
    }
  }
  return base::all_finite(scaling_factors);
}

}  // namespace tarsel
