#pragma once

#include <vector>

#include "tarsel/linalg/matrix.h"

namespace tarsel {

/// The shape of a block matrix.
struct CompoundMatrixSpace {
  std::vector<Index> block_rows;  ///< The height of each block row.
  std::vector<Index> block_cols;  ///< The width of each block column.
};

/// A grid of shared blocks, in which an unset block is zero. A compound vector with one component
/// for each block row (or column) is split among the blocks; any other vector goes to each whole.
class CompoundMatrix final : public Matrix {
 public:
  static constexpr Kind kKind = Kind::Compound;

  explicit CompoundMatrix(const CompoundMatrixSpace& space);

  [[nodiscard]] Index n_comps_rows() const { return n_comps_rows_; }
  [[nodiscard]] Index n_comps_cols() const { return n_comps_cols_; }

  /// The block at (irow, jcol), or null if it is unset.
  [[nodiscard]] const Matrix* comp(Index irow, Index jcol) const;
  void set_comp(Index irow, Index jcol, SharedMatrix block);

  /// Whether the grid is square and exactly its diagonal blocks are set.
  [[nodiscard]] bool diagonal() const;

  void mult_vector(double alpha, const Vector& x, double beta, Vector& y) const override;
  void trans_mult_vector(double alpha, const Vector& x, double beta, Vector& y) const override;

 private:
  void compute_row_amax_impl(Vector& out, bool init) const override;
  void compute_col_amax_impl(Vector& out, bool init) const override;
  [[nodiscard]] bool has_valid_numbers_impl() const override;

  [[nodiscard]] std::size_t slot(Index irow, Index jcol) const;

  /// Calls visit(i, j, block) for the set blocks, row by row.
  template <class Visit>
  void for_each_block(Visit visit) const;

  Index n_comps_rows_;
  Index n_comps_cols_;
  std::vector<SharedMatrix> comps_;
};

}  // namespace tarsel
