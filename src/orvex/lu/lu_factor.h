#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "orvex/lu/lower_factor.h"
#include "orvex/lu/lu_analysis.h"
#include "orvex/lu/lu_matrix.h"
#include "orvex/lu/lu_params.h"
#include "orvex/lu/sparse_lists.h"
#include "orvex/lu/upper_factor.h"

namespace orvex {

/// A sparse LU factorization of a square matrix B, kept up to date as columns of B are replaced:
///
///     B⁻¹ = Pc · U⁻¹ · R · L⁻¹ · Pr,
///
/// where Pr and Pc map rows and columns to their positions in the elimination and R is the product
/// of one row operation per replacement. It owns scratch space, so it serves one thread at a time.
class LuFactor {
 public:
  /// Takes over Pr·B·Pc = L·U. Use `lu_factor`.
  LuFactor(const LuParams& params, LowerFactor lower, UpperFactor upper,
           std::vector<Index> row_of_pos, std::vector<Index> col_of_pos);

  [[nodiscard]] Index m() const { return static_cast<Index>(row_of_pos_.size()); }

  /// The diagonal entry of U at position k.
  [[nodiscard]] double pivot(Index k) const { return upper_.pivot(k); }

  /// The row of B that was the pivot row at each position.
  [[nodiscard]] std::span<const Index> row_of_pos() const { return row_of_pos_; }

  /// The column of B that was eliminated at each position.
  [[nodiscard]] std::span<const Index> col_of_pos() const { return col_of_pos_; }

  /// rhs ← B⁻¹·rhs. On failure (`DimensionMismatch`, `SingularBasis`) it is left as it was.
  [[nodiscard]] Result<void> ftran(std::span<double> rhs);

  /// rhs ← B⁻ᵀ·rhs, with the same failures.
  [[nodiscard]] Result<void> btran(std::span<double> rhs);

  /// Replaces column `leaving_slot` of B by the dense column `entering`. Answers `NeedsRefactor`
  /// when the updates are used up or this one would be singular or unstable. No failure changes
  /// the factor.
  [[nodiscard]] Result<void> replace_column(std::size_t leaving_slot,
                                            std::span<const double> entering);

  /// The same for a sparse entering column.
  [[nodiscard]] Result<void> forrest_tomlin_update(std::size_t leaving_slot,
                                                   std::span<const LuEntry> entering);

 private:
  /// w ← R·L⁻¹·w.
  void apply_row_operations(std::span<double> w) const;

  /// Leaves in `new_row_` what becomes of the row at `order()[from]` when the rows after it, up to
  /// index `to`, eliminate it, and their multipliers in the open list of `etas_`. `work_` holds the
  /// spike. False at an unusable pivot.
  bool eliminate_row(Index from, Index to);

  /// Whether U may take `new_row_` and the spike at position t.
  [[nodiscard]] bool is_stable_update(Index t) const;

  LuParams params_;
  LowerFactor lower_;
  UpperFactor upper_;
  std::vector<Index> row_of_pos_;
  std::vector<Index> col_of_pos_;
  /// Replacement k subtracts from row `eta_targets_[k]` the multiples `etas_[k]` of other rows.
  SparseLists etas_;
  std::vector<Index> eta_targets_;
  std::vector<double> work_;
  std::vector<double> new_row_;
  std::vector<LuEntry> entering_;
};

/// Factors with threshold partial pivoting, taking the columns in the order of `symbolic`. Any
/// order of the right size gives a correct factor; that of `lu_analyze` gives little fill.
[[nodiscard]] Result<LuFactor> lu_factor(const LuMatrix& matrix, const LuSymbolic& symbolic,
                                         const LuParams& params = {});

}  // namespace orvex
