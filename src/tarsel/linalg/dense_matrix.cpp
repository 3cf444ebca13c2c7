/*
 * Accumulates products of multi-vector columns into a symmetric matrix, factors such a matrix as
 * L·Lᵀ and solves with the factor. Only the lower triangle of the symmetric input is read, and the
 * factor is built in the receiver's own storage. A solve overwrites its right-hand side and needs
 * a factorization that returned true beforehand, since `substitute` divides by the diagonal
 * without testing it.
 */
#include "tarsel/linalg/dense_matrix.h"

#include <cmath>

#include "base/check.h"
#include "tarsel/linalg/dense_vector.h"
#include "tarsel/linalg/multi_vector_matrix.h"

namespace tarsel {

void DenseSymMatrix::rank_update_transpose(const MultiVectorMatrix& v1, const MultiVectorMatrix& v2,
                                           double alpha, double beta) {
  for (Index j = 0; j < dim(); ++j) {
    for (Index i = j; i < dim(); ++i) {
      const double term = alpha * v1.column(i).dot(v2.column(j));
      double& entry = entry_mut(i, j);
      // With β = 0 the old entry is left out altogether, because 0 · NaN would carry a stale NaN
      // into the result.
      entry = beta == 0.0 ? term : term + beta * entry;
    }
  }
  // `entry_mut` has marked the matrix already, except when the dimension is 0 and the loop never
  // ran.
  mark_written(true);
}

bool DenseGenMatrix::compute_cholesky_factor(const DenseSymMatrix& a) {
  const Index n = a.dim();
  base::check(n_rows() == n && n_cols() == n, "a Cholesky factor has the order of its matrix");
  const DenseMatrix& l = *this;
  // Entry (i, j) of A less what the columns before j explain. It needs i ≥ j and those columns
  // finished.
  const auto eliminated = [&](Index i, Index j) {
    double remainder = a(i, j);
    for (Index k = 0; k < j; ++k) remainder -= l(i, k) * l(j, k);
    return remainder;
  };
  for (Index j = 0; j < n; ++j) {
    const double pivot = eliminated(j, j);
    // Negated so that a NaN pivot fails too. The columns before j are already overwritten by then,
    // so a failed factor is of no use.
    if (!(pivot > 0.0 && std::isfinite(pivot))) {
      mark_written(false);
      return false;
    }
    for (Index i = 0; i < j; ++i) entry_mut(i, j) = 0.0;
    entry_mut(j, j) = std::sqrt(pivot);
    // For A with lower triangle 4, 2, 10 the first column is 2, 1; the next pivot is 10 − 1·1 = 9,
    // which gives 3.
    for (Index i = j + 1; i < n; ++i) entry_mut(i, j) = eliminated(i, j) / l(j, j);
  }
  mark_written(true);
  return true;
}

void DenseGenMatrix::substitute(std::span<double> b) const {
  const Index n = n_rows();
  base::check(n_cols() == n && std::ssize(b) >= n, "a right-hand side does not fit its factor");
  const DenseMatrix& l = *this;
  // Forward with L, then backward with Lᵀ, whose entry (i, k) is read as l(k, i).
  for (Index i = 0; i < n; ++i) {
    for (Index k = 0; k < i; ++k) b[i] -= l(i, k) * b[k];
    b[i] /= l(i, i);
  }
  for (Index i = n - 1; i >= 0; --i) {
    for (Index k = i + 1; k < n; ++k) b[i] -= l(k, i) * b[k];
    b[i] /= l(i, i);
  }
}

std::span<double> DenseGenMatrix::cholesky_solve_vector(DenseVector& b) const {
  const std::span<double> entries = b.values_mut();
  substitute(entries);
  return entries;
}

void DenseGenMatrix::cholesky_solve_matrix(DenseGenMatrix& b) const {
  const std::span<double> entries = b.values_mut();
  const auto height = static_cast<std::size_t>(b.n_rows());
  for (Index j = 0; j < b.n_cols(); ++j) substitute(entries.subspan(j * height, height));
}

}  // namespace tarsel
