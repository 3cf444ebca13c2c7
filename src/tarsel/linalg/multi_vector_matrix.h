#pragma once

#include <vector>

#include "tarsel/linalg/tag.h"
#include "tarsel/linalg/vector.h"

namespace tarsel {

class DenseGenMatrix;

/// A tall matrix V held as a list of shared column vectors.
class MultiVectorMatrix : public Tagged {
 public:
  /// A matrix whose columns are all unset.
  MultiVectorMatrix(Index n_rows, Index n_cols);
  MultiVectorMatrix(Index n_rows, std::vector<SharedVector> cols);

  [[nodiscard]] Index n_rows() const { return n_rows_; }
  [[nodiscard]] Index n_cols() const { return static_cast<Index>(cols_.size()); }

  /// The columns, null where unset.
  [[nodiscard]] const std::vector<SharedVector>& cols() const { return cols_; }
  /// Column j, which must be set.
  [[nodiscard]] const Vector& column(Index j) const;
  void set_column(Index j, SharedVector column);

  /// Replaces every column by a new dense vector without values.
  void reset_columns();

  /// y ← α·V·x + β·y for a dense x.
  void mult_vector(double alpha, const Vector& x, double beta, Vector& y) const;

  /// V ← α·U·C + β·V. The results are new vectors (dense if β = 0), so other holders of the old
  /// columns see no change.
  void add_product_with_dense(const MultiVectorMatrix& u, const DenseGenMatrix& c, double alpha,
                              double beta);

  /// Whether every column is set and has valid numbers.
  [[nodiscard]] bool has_valid_numbers() const;

 private:
  Index n_rows_;
  std::vector<SharedVector> cols_;
};

}  // namespace tarsel
