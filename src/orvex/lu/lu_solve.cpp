/*
 * Solves with the factored matrix and its transpose by chaining the lower factor, the row
 * operations that updates added, and the upper factor. `ftran` goes from rows through pivot
 * positions to column slots; `btran` runs the transposed steps backwards between the same two
 * numberings. Both work in `work_`, as does `forrest_tomlin_update`, and write `rhs` only at the
 * end, so a failed solve leaves it unchanged.
 */
#include <utility>

#include "orvex/lu/lu_factor.h"

namespace orvex {

LuFactor::LuFactor(const LuParams& params, LowerFactor lower, UpperFactor upper,
                   std::vector<Index> row_of_pos, std::vector<Index> col_of_pos)
    : params_(params),
      lower_(std::move(lower)),
      upper_(std::move(upper)),
      row_of_pos_(std::move(row_of_pos)),
      col_of_pos_(std::move(col_of_pos)),
      work_(row_of_pos_.size()) {}

void LuFactor::apply_row_operations(std::span<double> w) const {
  lower_.solve(w);
  for (Index k = 0; k < etas_.size(); ++k) {
    const SparseSlice eta = etas_[k];
    double& target = w[eta_targets_[k]];
    for (std::size_t i = 0; i < eta.size(); ++i) target -= eta.values[i] * w[eta.indices[i]];
  }
}

Result<void> LuFactor::ftran(std::span<double> rhs) {
  if (rhs.size() != work_.size()) return failure(DimensionMismatch{work_.size(), rhs.size()});
  for (Index k = 0; k < m(); ++k) work_[k] = rhs[row_of_pos_[k]];
  apply_row_operations(work_);
  if (auto solved = upper_.solve(work_); !solved) return solved;
  for (Index k = 0; k < m(); ++k) rhs[col_of_pos_[k]] = work_[k];
  return {};
}

Result<void> LuFactor::btran(std::span<double> rhs) {
  if (rhs.size() != work_.size()) return failure(DimensionMismatch{work_.size(), rhs.size()});
  for (Index k = 0; k < m(); ++k) work_[k] = rhs[col_of_pos_[k]];
  if (auto solved = upper_.solve_transposed(work_); !solved) return solved;
  // Transposing a product reverses it, so the newest row operation goes first; without updates `k`
  // starts at -1.
  for (Index k = etas_.size() - 1; k >= 0; --k) {
    etas_[k].subtract_from(work_, work_[eta_targets_[k]]);
  }
  lower_.solve_transposed(work_);
  for (Index k = 0; k < m(); ++k) rhs[row_of_pos_[k]] = work_[k];
  return {};
}

}  // namespace orvex
