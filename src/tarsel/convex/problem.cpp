/*
 * Evaluates the objective of a triplet-form program and supplies the sparse products and row
 * helpers that work on such triplets. The products add into `y`, so a caller wanting the plain
 * product must pass zeros, while one building a sum can chain calls on the same vector.
 */
#include "tarsel/convex/problem.h"

namespace tarsel::convex {

bool ConvexProblem::has_bounds() const {
  for (std::size_t j = 0; j < n; ++j) {
    if (has_lower(j) || has_upper(j)) return true;
  }
  return false;
}

double ConvexProblem::objective(ConstSlice x) const {
  std::vector<double> Px(n);
  sym_triplet_matvec(P, x, Px);
  double sum = 0.0;
  for (std::size_t j = 0; j < n; ++j) sum += x[j] * (0.5 * Px[j] + c[j]);
  return sum;
}

void sym_triplet_matvec(std::span<const Triplet> P, ConstSlice x, Slice y) {
  for (const auto& [row, col, value] : P) {
    y[row] += value * x[col];
    // The diagonal has no mirror, so it must be counted once: P = {(0,0,2), (0,1,3)} with x = (1,
    // 1) gives (5, 3).
    if (row != col) y[col] += value * x[row];
  }
}

void triplet_matvec(std::span<const Triplet> M, ConstSlice x, Slice y) {
  for (const auto& [row, col, value] : M) y[row] += value * x[col];
}

void transposed_triplet_matvec(std::span<const Triplet> M, ConstSlice x, Slice y) {
  for (const auto& [row, col, value] : M) y[col] += value * x[row];
}

std::vector<std::vector<Triplet>> triplets_by_row(std::span<const Triplet> M,
                                                  std::size_t row_count) {
  std::vector<std::vector<Triplet>> rows(row_count);
  for (const Triplet& entry : M) rows[entry.row].push_back(entry);
  return rows;
}

std::size_t append_row(std::span<const Triplet> entries, double value, std::vector<Triplet>& M,
                       std::vector<double>& rhs) {
  // The length of `rhs` is the row count, so the index must be read before the push. A row without
  // entries still takes an index.
  const std::size_t row = rhs.size();
  for (const Triplet& entry : entries) M.push_back({row, entry.col, entry.value});
  rhs.push_back(value);
  return row;
}

std::size_t append_unit_row(std::size_t col, double coefficient, double value,
                            std::vector<Triplet>& M, std::vector<double>& rhs) {
  const Triplet entry{.col = col, .value = coefficient};
  return append_row({&entry, 1}, value, M, rhs);
}

}  // namespace tarsel::convex
