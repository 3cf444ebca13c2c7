/*
 * Works on a matrix whose columns are separately shared vectors, so one can be replaced without
 * touching the rest. Products read them through column(), which rejects bad indices and unset
 * slots, and every replacement renews the tag.
 */
#include "tarsel/linalg/multi_vector_matrix.h"

#include <algorithm>
#include <utility>

#include "base/check.h"
#include "tarsel/linalg/dense_matrix.h"
#include "tarsel/linalg/dense_vector.h"
#include "tarsel/linalg/matrix.h"

namespace tarsel {
namespace {

constexpr const char* kNoSuchColumn = "MultiVectorMatrix column index out of range";

}  // namespace

MultiVectorMatrix::MultiVectorMatrix(Index n_rows, Index n_cols) : n_rows_(n_rows), cols_(n_cols) {}

MultiVectorMatrix::MultiVectorMatrix(Index n_rows, std::vector<SharedVector> cols)
    : n_rows_(n_rows), cols_(std::move(cols)) {}

const Vector& MultiVectorMatrix::column(Index j) const {
  base::check(0 <= j && j < n_cols(), kNoSuchColumn);
  base::check(cols_[j] != nullptr, "MultiVectorMatrix column is unset");
  return *cols_[j];
}

void MultiVectorMatrix::set_column(Index j, SharedVector column) {
  base::check(0 <= j && j < n_cols(), kNoSuchColumn);
  cols_[j] = std::move(column);
  renew_tag();
}

void MultiVectorMatrix::reset_columns() {
  // The vector is made inside the loop so that no two columns share storage.
  for (SharedVector& slot : cols_) slot = std::make_shared<DenseVector>(n_rows_);
  renew_tag();
}

void MultiVectorMatrix::mult_vector(double alpha, const Vector& x, double beta, Vector& y) const {
  const auto weights = as_dense(x, "MultiVectorMatrix expects DenseVector input").values();
  base::check(x.dim() >= n_cols(), "MultiVectorMatrix needs a coefficient for each column");
  // β is applied once, ahead of the loop, so each column can simply be added; with no columns y
  // still becomes β·y.
  scale_or_clear(beta, y);
  for (Index j = 0; j < n_cols(); ++j) y.add_one_vector(alpha * weights[j], column(j), 1.0);
}

void MultiVectorMatrix::add_product_with_dense(const MultiVectorMatrix& u, const DenseGenMatrix& c,
                                               double alpha, double beta) {
  base::check(c.n_cols() >= n_cols(), "add_product_with_dense: too few columns of coefficients");
  // With β = 0 the old columns may be unset. Resetting them gives column(j) below something to
  // take its shape from. As columns are replaced while u is still being read, u must be a
  // different matrix.
  if (beta == 0.0) reset_columns();
  for (Index j = 0; j < n_cols(); ++j) {
    OwnedVector result = column(j).make_new();
    if (beta != 0.0) result->copy(column(j));
    u.mult_vector(alpha, DenseVector(c.column(j)), beta, *result);
    set_column(j, std::move(result));
  }
}

bool MultiVectorMatrix::has_valid_numbers() const {
  return std::all_of(cols_.begin(), cols_.end(), [](const SharedVector& slot) {
    // An unset slot makes the answer false instead of failing as column() would; a matrix without
    // columns gives true.
    return slot != nullptr && slot->has_valid_numbers();
  });
}

}  // namespace tarsel
