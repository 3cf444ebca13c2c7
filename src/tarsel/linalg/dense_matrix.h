#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "tarsel/common/types.h"
#include "tarsel/linalg/tag.h"

namespace tarsel {

class DenseVector;
class MultiVectorMatrix;

/// A small matrix held column by column, at first all zeros.
class DenseMatrix : public Tagged {
 public:
  [[nodiscard]] Index n_rows() const { return n_rows_; }
  [[nodiscard]] Index n_cols() const { return n_cols_; }

  /// Whether the values are the result of an operation that succeeded.
  [[nodiscard]] bool initialized() const { return initialized_; }

  [[nodiscard]] double operator()(Index i, Index j) const { return values_[position(i, j)]; }
  [[nodiscard]] std::span<const double> values() const { return values_; }
  [[nodiscard]] std::span<const double> column(Index j) const {
    return values().subspan(position(0, j), static_cast<std::size_t>(n_rows_));
  }

  /// Entry (i, j) for writing.
  [[nodiscard]] double& entry_mut(Index i, Index j) { return values_mut()[position(i, j)]; }
  [[nodiscard]] std::span<double> values_mut() {
    mark_written(true);
    return values_;
  }

 protected:
  DenseMatrix(Index n_rows, Index n_cols)
      : n_rows_(n_rows), n_cols_(n_cols), values_(position(0, n_cols)) {}

  void mark_written(bool success) {
    renew_tag();
    initialized_ = success;
  }

 private:
  [[nodiscard]] std::size_t position(Index i, Index j) const {
    return static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * n_rows_;
  }

  Index n_rows_;
  Index n_cols_;
  std::vector<double> values_;
  bool initialized_ = false;
};

/// A small symmetric matrix S, of which only the lower triangle is read and written.
class DenseSymMatrix : public DenseMatrix {
 public:
  explicit DenseSymMatrix(Index dim) : DenseMatrix(dim, dim) {}

  [[nodiscard]] Index dim() const { return n_rows(); }

  /// S ← α·V₁ᵀ·V₂ + β·S; with β = 0 the old entries are not read.
  void rank_update_transpose(const MultiVectorMatrix& v1, const MultiVectorMatrix& v2, double alpha,
                             double beta);
};

/// A small general matrix, which can hold a Cholesky factor L.
class DenseGenMatrix : public DenseMatrix {
 public:
  DenseGenMatrix(Index n_rows, Index n_cols) : DenseMatrix(n_rows, n_cols) {}

  /// Becomes the L of A = L·Lᵀ. False if a pivot is not finite and positive.
  [[nodiscard]] bool compute_cholesky_factor(const DenseSymMatrix& a);

  /// b ← (L·Lᵀ)⁻¹·b; returns the entries of b.
  std::span<double> cholesky_solve_vector(DenseVector& b) const;

  /// B ← (L·Lᵀ)⁻¹·B.
  void cholesky_solve_matrix(DenseGenMatrix& b) const;

 private:
  void substitute(std::span<double> b) const;
};

}  // namespace tarsel
