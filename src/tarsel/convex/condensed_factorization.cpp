/*
 * Eliminates the bound rows of a KKT matrix, factors the rest and expands solutions to the full
 * system. Creation splits the rows, condenses the values and hands over the renumbered pattern;
 * refactoring repeats the condensing and passes on values alone, so their order in values_ has to
 * match that first pattern. Solving relies on the coefficients and inverse pivots that the latest
 * condensing left in the eliminated rows.
 */
#include "tarsel/convex/condensed_factorization.h"

#include <algorithm>
#include <new>
#include <utility>

#include "base/format.h"
#include "base/out_of_memory.h"
#include "tarsel/linsol/orvex_config.h"

namespace tarsel::convex {

CondensedFactorization::CondensedFactorization(const SparseRows& matrix,
                                               std::span<const Index> bound_rows) {
  auto next_bound = bound_rows.begin();
  for (Index row = 0; std::cmp_less(row, matrix.row_count()); ++row) {
    // A single pass is enough because bound_rows ascend. An index out of order would never match,
    // and its row and the later bound rows would be kept.
    if (next_bound != bound_rows.end() && *next_bound == row) {
      eliminated_.push_back({.row = row, .variable = matrix.cols[matrix.starts[row]]});
      ++next_bound;
    } else {
      kept_rows_.push_back(row);
    }
  }
  rhs_.resize(kept_rows_.size());
  condense(matrix);
}

std::optional<CondensedFactorization> CondensedFactorization::create(
    const SparseRows& matrix, std::span<const Index> bound_rows,
    std::unique_ptr<SymLinearSolverBackend> backend) {
  std::optional<CondensedFactorization> result;
  Triplets kept;
  try {
    result = CondensedFactorization(matrix, bound_rows);
    kept = result->kept_triplets(matrix);
  } catch (const std::bad_alloc&) {
    // Each eliminated row takes its coefficient and its diagonal entry along.
    throw base::OutOfMemory(
        base::format("not enough memory for the structure of the {} of order {} with {} entries",
                     matrix_name(bound_rows), matrix.row_count() - bound_rows.size(),
                     matrix.values.size() - 2 * bound_rows.size()));
  }
  auto factorization =
      SymFactorization::create(kept.dim, std::move(kept.rows), std::move(kept.cols),
                               std::move(kept.values), std::move(backend));
  if (!factorization) return std::nullopt;
  result->factorization_ = std::move(*factorization);
  return result;
}

std::string_view CondensedFactorization::matrix_name(std::span<const Index> bound_rows) {
  return bound_rows.empty() ? kKktMatrix : "condensed matrix";
}

CondensedFactorization::Triplets CondensedFactorization::kept_triplets(
    const SparseRows& matrix) const {
  Triplets kept{.values = values_};
  std::vector<Index> new_number(matrix.row_count());
  kept.rows.reserve(values_.size());
  kept.cols.reserve(values_.size());
  for (const Index row : kept_rows_) {
    // Numbers are given in row order, and a lower triangle refers to no column beyond its row, so
    // a column's number is known by the time it is read. Eliminated rows stay at 0, which no kept
    // row looks up.
    new_number[row] = ++kept.dim;
    for (Index k = matrix.starts[row]; k < matrix.starts[row + 1]; ++k) {
      kept.rows.push_back(kept.dim);
      kept.cols.push_back(new_number[matrix.cols[k]]);
    }
  }
  return kept;
}

// The variables precede every eliminated row, so they and their entries keep their positions.
void CondensedFactorization::condense(const SparseRows& matrix) {
  values_.clear();
  auto copied = matrix.values.begin();
  for (EliminatedRow& bound : eliminated_) {
    const auto entries = matrix.values.begin() + matrix.starts[bound.row];
    // Copies the run of values up to this bound row; the step of 2 below then skips its
    // coefficient and diagonal entry. Adjacent bound rows leave an empty run.
    if (copied != entries) values_.insert(values_.end(), copied, entries);
    copied = entries + 2;
    bound.coefficient = entries[0];
    bound.inverse_pivot = 1.0 / entries[1];
    const Index diagonal = matrix.starts[bound.variable + 1] - 1;
    // The variable's diagonal entry is already in values_, since the first run covers the rows of
    // all variables. The pivot is negative, so this subtraction enlarges the entry: coefficient −1
    // and diagonal −0.5 give an inverse pivot of −2 and add 2. Several bounds on one variable
    // accumulate.
    values_[diagonal] -= bound.coefficient * bound.coefficient * bound.inverse_pivot;
  }
  values_.insert(values_.end(), copied, matrix.values.end());
}

bool CondensedFactorization::refactor(const SparseRows& matrix) {
  condense(matrix);
  return factorization_->refactor(values_).has_value();
}

bool CondensedFactorization::solve(Slice v) {
  // The rows before the first eliminated one keep their numbers, and most often they are all.
  const std::size_t unmoved = eliminated_.empty() ? rhs_.size() : eliminated_.front().row;
  std::copy_n(v.begin(), unmoved, rhs_.begin());
  for (std::size_t k = unmoved; k < kept_rows_.size(); ++k) rhs_[k] = v[kept_rows_[k]];
  for (const EliminatedRow& bound : eliminated_) {
    rhs_[bound.variable] -= bound.coefficient * bound.inverse_pivot * v[bound.row];
  }
  // The solver works on rhs_, so v still holds the given right-hand side when this fails.
  if (!factorization_->solve(rhs_)) return false;
  std::copy_n(rhs_.begin(), unmoved, v.begin());
  for (std::size_t k = unmoved; k < kept_rows_.size(); ++k) v[kept_rows_[k]] = rhs_[k];
  for (const EliminatedRow& bound : eliminated_) {
    // Solves the bound row for its own unknown; v still holds that row's right-hand side, as only
    // kept rows were overwritten. With coefficient −1, diagonal −0.5, right-hand side 1 and
    // variable 2 the result is (1 + 2)·(−2) = −6, and indeed −2 + 3 = 1.
    v[bound.row] = (v[bound.row] - bound.coefficient * rhs_[bound.variable]) * bound.inverse_pivot;
  }
  return true;
}

std::optional<std::size_t> CondensedFactorization::negative_eigenvalues() const {
  const SymLinearSolverBackend& backend = factorization_->backend();
  if (!backend.provides_inertia()) return std::nullopt;
  // Inertia adds up over a block elimination, and each eliminated pivot is negative, so each
  // contributes one.
  return static_cast<std::size_t>(backend.number_of_neg_evals()) + eliminated_.size();
}

}  // namespace tarsel::convex
