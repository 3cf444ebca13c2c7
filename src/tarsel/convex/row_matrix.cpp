/*
 * Dense products built from whole-row operations, and a wrapper that turns the eigensolver's
 * failure into an empty optional. Dimensions are not checked here, so callers must pass matrices
 * that fit.
 */
#include "tarsel/convex/row_matrix.h"

#include "tarsel/convex/checked_size.h"
#include "tarsel/linalg/symmetric_eigen.h"

namespace tarsel::convex {

RowMatrix::RowMatrix(std::size_t rows, std::size_t cols)
    : rows_(rows), cols_(cols), values_(saturating_product(rows, cols)) {}

RowMatrix RowMatrix::transposed() const {
  RowMatrix result(cols_, rows_);
  for (std::size_t i = 0; i < rows_; ++i) {
    for (std::size_t j = 0; j < cols_; ++j) result(j, i) = (*this)(i, j);
  }
  return result;
}

RowMatrix operator*(const RowMatrix& a, const RowMatrix& b) {
  RowMatrix product(a.rows(), b.cols());
  for (std::size_t i = 0; i < a.rows(); ++i) {
    // Row i of the product gathers a(i, k) times row k of b, so memory is read along rows; the sum
    // relies on product starting at zero.
    for (std::size_t k = 0; k < a.cols(); ++k) axpy(a(i, k), b.row(k), product.row(i));
  }
  return product;
}

RowMatrix congruence(const RowMatrix& F, const RowMatrix& X) {
  const RowMatrix FX = F * X;
  RowMatrix result(F.rows(), F.rows());
  for (std::size_t i = 0; i < F.rows(); ++i) {
    // Only the lower triangle is computed, then mirrored: separate dot products for (i, j) and (j,
    // i) could round differently.
    for (std::size_t j = 0; j <= i; ++j) {
      result(i, j) = dot(FX.row(i), F.row(j));
      result(j, i) = result(i, j);
    }
  }
  return result;
}

std::optional<Spectrum> spectrum(const RowMatrix& X) {
  const std::size_t order = X.rows();
  Spectrum result{std::vector<double>(order), RowMatrix(order, order)};
  if (!symmetric_eigen(X.values(), order, result.values, result.vectors.values())) {
    return std::nullopt;
  }
  return result;
}

}  // namespace tarsel::convex
