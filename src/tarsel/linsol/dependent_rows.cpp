#include "tarsel/linsol/dependent_rows.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "base/extrema.h"
#include "orvex/lu/lu_factor.h"

namespace tarsel {
namespace {

constexpr double kStaticPivot = 1e-13;
constexpr double kDependentPivot = 1e-9;  ///< A pivot no larger than this marks its row.

bool all_within(std::span<const Index> indices, Index count) {
  return std::ranges::all_of(indices, [count](Index i) { return i >= 1 && i <= count; });
}

/// The columns of [I, Jᵀ; J, 0], with every row of J scaled to largest entry 1 so that one
/// threshold suits them all.
std::vector<orvex::LuColumn> saddle_point_columns(Index n_rows, Index n_cols,
                                                  std::span<const Index> irn,
                                                  std::span<const Index> jcn,
                                                  std::span<const double> values) {
  std::vector<double> row_max(n_rows, 0.0);
  for (std::size_t k = 0; k < values.size(); ++k) {
    double& largest = row_max[irn[k] - 1];
    largest = base::max_ignoring_nan(largest, std::abs(values[k]));
  }

  std::vector<orvex::LuColumn> columns(static_cast<std::size_t>(n_cols) + n_rows);
  for (Index col = 0; col < n_cols; ++col) columns[col].push_back({col, 1.0});
  for (std::size_t k = 0; k < values.size(); ++k) {
    if (values[k] == 0.0) continue;
    const Index row = irn[k] - 1;
    const Index col = jcn[k] - 1;
    const double value = values[k] / row_max[row];
    columns[col].push_back({n_cols + row, value});
    columns[n_cols + row].push_back({col, value});
  }
  return columns;
}

}  // namespace

// Every dependency among the rows of [I, Jᵀ; J, 0] is one among the rows of J, so the rows that an
// LU factorization finds no pivot for are the ones to drop.
std::optional<std::vector<Index>> find_dependent_rows(Index n_rows, Index n_cols,
                                                      std::span<const Index> irn,
                                                      std::span<const Index> jcn,
                                                      std::span<const double> values) {
  std::vector<Index> dependent;
  if (n_rows == 0) return dependent;
  if (irn.size() != values.size() || jcn.size() != values.size()) return std::nullopt;
  if (!all_within(irn, n_rows) || !all_within(jcn, n_cols)) return std::nullopt;

  const auto columns = saddle_point_columns(n_rows, n_cols, irn, jcn, values);
  const auto matrix = orvex::LuMatrix::from_columns(columns.size(), columns);
  if (!matrix) return std::nullopt;
  const auto symbolic = orvex::lu_analyze(*matrix);
  if (!symbolic) return std::nullopt;
  const auto factor = orvex::lu_factor(*matrix, *symbolic, {.static_pivot = kStaticPivot});
  if (!factor) return std::nullopt;

  for (Index k = 0; k < factor->m(); ++k) {
    const Index row = factor->row_of_pos()[k] - n_cols;
    if (row >= 0 && std::abs(factor->pivot(k)) <= kDependentPivot) dependent.push_back(row);
  }
  std::ranges::sort(dependent);
  return dependent;
}

}  // namespace tarsel
