/*
 * Lays a linear program out column by column, the problem's own variables first and then one slack
 * per row. The right-hand side is filled before anything else because m() is its size. Closing
 * each variable in turn keeps column offsets, costs and bounds aligned.
 */
#include "tarsel/convex/crossover/standard_form.h"

#include <utility>

#include "tarsel/convex/sparse_rows.h"

namespace tarsel::convex {

using base::kInfinity;

StandardForm::StandardForm(const ConvexProblem& problem) : rhs(problem.b) {
  rhs.insert(rhs.end(), problem.h.begin(), problem.h.end());

  std::vector<Triplet> transposed = stacked_rows(problem);
  // Swapping row and column makes the row-wise builder group the entries by variable.
  for (Triplet& entry : transposed) std::swap(entry.row, entry.col);
  const SparseRows columns = SparseRows::from_triplets(transposed, problem.n, m());
  for (std::size_t j = 0; j < problem.n; ++j) {
    for (Index k = columns.starts[j]; k < columns.starts[j + 1]; ++k) {
      if (columns.values[k] != 0.0) entries_.push_back({columns.cols[k], columns.values[k]});
    }
    close_variable(problem.c[j], problem.has_lower(j) ? problem.lower(j) : -kInfinity,
                   problem.has_upper(j) ? problem.upper(j) : kInfinity);
  }
  for (std::size_t i = 0; i < m(); ++i) {
    entries_.push_back({static_cast<Index>(i), 1.0});
    close_variable(0.0, 0.0, i < problem.m_eq() ? 0.0 : kInfinity);
  }
}

void StandardForm::close_variable(double cost, double lower_bound, double upper_bound) {
  // Columns of 2 and 3 entries give the offsets {0, 2, 5}; an empty column repeats the last
  // offset.
  starts_.push_back(entries_.size());
  costs.push_back(cost);
  lower.push_back(lower_bound);
  upper.push_back(upper_bound);
}

std::vector<Triplet> stacked_rows(const ConvexProblem& problem) {
  std::vector<Triplet> entries = problem.A;
  for (const auto& [row, col, value] : problem.G) {
    // With two equalities, row 0 of G becomes row 2, matching the order of b and h in rhs.
    entries.push_back({problem.m_eq() + row, col, value});
  }
  return entries;
}

}  // namespace tarsel::convex
