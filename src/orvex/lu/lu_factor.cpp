/*
 * Factors a sparse matrix by columns, choosing a pivot row for each as it comes. Every column is
 * reduced by the L so far, and then either accepted, which extends L, U and the pivots together,
 * or discarded without a trace. Columns without a usable pivot end the factorization, or, if a
 * static pivot is given, are set aside and forced in after all others. Only when every column has
 * a position are the parts handed over as an `LuFactor`.
 */
#include "orvex/lu/lu_factor.h"

#include <cmath>
#include <optional>
#include <utility>

#include "base/check.h"
#include "base/extrema.h"
#include "base/number_text.h"
#include "orvex/lu/column_solver.h"

namespace orvex {
namespace {

Result<void> check_params(const LuParams& params) {
  // Written as a negated range so that NaN, which fails every comparison, is refused too.
  if (!(params.pivot_threshold > 0 && params.pivot_threshold <= 1)) {
    return failure(InvalidInput{"LuParams::pivot_threshold must be in (0, 1], got " +
                                base::decimal_text(params.pivot_threshold)});
  }
  if (!(params.zero_pivot_tol >= 0 && params.zero_pivot_tol < 1)) {
    return failure(InvalidInput{"LuParams::zero_pivot_tol must be in [0, 1), got " +
                                base::decimal_text(params.zero_pivot_tol)});
  }
  return {};
}

// As many entries as positions, all in range and none repeated, must cover every position.
bool is_permutation(std::span<const Index> perm) {
  std::vector<bool> seen(perm.size());
  for (const Index j : perm) {
    if (j < 0 || j >= std::ssize(perm) || seen[j]) return false;
    seen[j] = true;
  }
  return true;
}

/// A left-looking factorization in progress: it takes one column at a time and picks its pivot.
class Factorization {
 public:
  // The matrix and the parameters are held by reference and must outlive this object. The zero
  // tolerance is relative to the size of the matrix values.
  Factorization(const LuMatrix& matrix, const LuParams& params)
      : matrix_(matrix),
        params_(params),
        zero_pivot_(params.zero_pivot_tol * base::norm_inf(matrix.values())),
        solver_(matrix.m(), matrix.values().size()) {
    upper_columns_.reserve(matrix.m(), matrix.values().size());
    pivots_.reserve(matrix.m());
    col_of_pos_.reserve(matrix.m());
  }

  /// Eliminates column j next, unless it is numerically zero.
  bool try_eliminate(Index j) {
    solver_.reduce(matrix_.col(j), upper_columns_);
    const Index largest = largest_candidate();
    if (largest == kNone || magnitude(largest) <= zero_pivot_) {
      // The reduction has left values in the solver and entries in the open list of U; both must
      // go before the next column is reduced.
      solver_.discard();
      upper_columns_.discard();
      return false;
    }
    // The diagonal is preferred even when it is not the largest: with a threshold of 0.1 and a
    // largest magnitude of 8, a diagonal of 1 is enough, as it reaches 0.8.
    const bool diagonal_will_do = !solver_.is_pivot_row(j) && magnitude(j) > zero_pivot_ &&
                                  magnitude(j) >= params_.pivot_threshold * magnitude(largest);
    const Index row = diagonal_will_do ? j : largest;
    accept(j, row, solver_.value(row));
    return true;
  }

  /// Eliminates a numerically zero column with a pivot of at least the given magnitude.
  void force_eliminate(Index j, double static_pivot) {
    // The first attempt was discarded and L may have grown since, so the column is reduced afresh.
    solver_.reduce(matrix_.col(j), upper_columns_);
    Index row = largest_candidate();
    // Without a nonzero candidate any free row will do. Pivot rows stay pivot rows, so the search
    // resumes where it last stopped and takes at most m steps in all.
    if (row == kNone) {
      while (solver_.is_pivot_row(first_free_row_)) ++first_free_row_;
      row = first_free_row_;
    }
    // With a static pivot of 1e-6, an entry of -3e-9 becomes the pivot -1e-6. L·U then differs
    // from the matrix in that entry.
    const double size = base::max_ignoring_nan(static_pivot, magnitude(row));
    accept(j, row, solver_.value(row) < 0 ? -size : size);
  }

  LuFactor finish() {
    // Taking L renames its rows by position, so every row must have become a pivot row by now. The
    // solver is emptied, which makes this the last call.
    return {params_, solver_.take_lower(), UpperFactor(std::move(pivots_), upper_columns_),
            solver_.take_row_of_pos(), std::move(col_of_pos_)};
  }

 private:
  double magnitude(Index row) const { return std::abs(solver_.value(row)); }

  /// The first row to attain the largest magnitude; none if all are zero or NaN.
  Index largest_candidate() const {
    Index best = kNone;
    double largest = 0;
    for (const Index row : solver_.candidates()) {
      if (magnitude(row) > largest) {
        largest = magnitude(row);
        best = row;
      }
    }
    return best;
  }

  // L, U, the pivots and the column list each grow by one here, so index k means the same position
  // in all of them.
  void accept(Index j, Index row, double pivot) {
    solver_.accept(row, pivot);
    upper_columns_.commit();
    pivots_.push_back(pivot);
    col_of_pos_.push_back(j);
  }

  const LuMatrix& matrix_;
  const LuParams& params_;
  double zero_pivot_;
  ColumnSolver solver_;
  SparseLists upper_columns_;
  std::vector<double> pivots_;
  std::vector<Index> col_of_pos_;
  Index first_free_row_ = 0;
};

}  // namespace

Result<LuFactor> lu_factor(const LuMatrix& matrix, const LuSymbolic& symbolic,
                           const LuParams& params) {
  if (auto valid = check_params(params); !valid) return failure(valid.error());
  if (symbolic.m() != matrix.m()) {
    return failure(DimensionMismatch{static_cast<std::size_t>(matrix.m()), symbolic.perm.size()});
  }
  base::check(is_permutation(symbolic.perm), "the LU column order is not a permutation");

  // A zero column waits until the end: in its turn it would take a row that a later column needs.
  Factorization factorization(matrix, params);
  std::vector<Index> zero_columns;
  for (const Index j : symbolic.perm) {
    if (factorization.try_eliminate(j)) continue;
    if (!params.static_pivot) return failure(SingularBasis{static_cast<std::size_t>(j)});
    zero_columns.push_back(j);
  }
  for (const Index j : zero_columns) factorization.force_eliminate(j, *params.static_pivot);
  return factorization.finish();
}

}  // namespace orvex
