/*
 * Applies matrix operations block by block, handing each set block the piece of the vectors that
 * belongs to its row and column. Products and maxima share one walk over the grid that skips unset
 * blocks. Blocks in the same row or column write to the same piece of the result, so each must add
 * to what is there rather than overwrite it.
 */
#include "tarsel/linalg/compound_matrix.h"

#include <algorithm>
#include <numeric>
#include <utility>

#include "base/check.h"
#include "tarsel/linalg/compound_vector.h"

namespace tarsel {
namespace {

Index total(const std::vector<Index>& dims) {
  return std::accumulate(dims.begin(), dims.end(), Index{0});
}

/// Component i of a compound of `count` components; any other vector whole.
const Vector& piece(const Vector& vector, Index i, Index count) {
  const auto* compound = vector.as<CompoundVector>();
  if (compound == nullptr || compound->n_comps() != count) return vector;
  return compound->comp(i);
}

// For a matching compound vector, comp_mut also marks the vector as changed.
Vector& piece_mut(Vector& vector, Index i, Index count) {
  auto* compound = vector.as<CompoundVector>();
  if (compound == nullptr || compound->n_comps() != count) return vector;
  return compound->comp_mut(i);
}

}  // namespace

CompoundMatrix::CompoundMatrix(const CompoundMatrixSpace& space)
    : Matrix(kKind, total(space.block_rows), total(space.block_cols)),
      n_comps_rows_(static_cast<Index>(space.block_rows.size())),
      n_comps_cols_(static_cast<Index>(space.block_cols.size())),
      comps_(space.block_rows.size() * space.block_cols.size()) {}

// Blocks are stored row by row: in a grid of 2 by 3, block (1, 2) is at 1 · 3 + 2 = 5.
std::size_t CompoundMatrix::slot(Index irow, Index jcol) const {
  base::check(0 <= irow && irow < n_comps_rows_ && 0 <= jcol && jcol < n_comps_cols_,
              "CompoundMatrix block index out of range");
  return static_cast<std::size_t>(irow) * n_comps_cols_ + jcol;
}

const Matrix* CompoundMatrix::comp(Index irow, Index jcol) const {
  return comps_[slot(irow, jcol)].get();
}

void CompoundMatrix::set_comp(Index irow, Index jcol, SharedMatrix block) {
  comps_[slot(irow, jcol)] = std::move(block);
  // Results cached under the old tag must stop matching once a block is replaced.
  mark_changed();
}

template <class Visit>
void CompoundMatrix::for_each_block(Visit visit) const {
  for (Index i = 0; i < n_comps_rows_; ++i) {
    for (Index j = 0; j < n_comps_cols_; ++j) {
      if (const Matrix* block = comp(i, j)) visit(i, j, *block);
    }
  }
}

bool CompoundMatrix::diagonal() const {
  Index on_diagonal = 0;
  Index off_diagonal = 0;
  for_each_block([&](Index i, Index j, const Matrix&) { ++(i == j ? on_diagonal : off_diagonal); });
  // In a square grid the diagonal count can reach the number of rows only if no diagonal block is
  // missing.
  return n_comps_rows_ == n_comps_cols_ && on_diagonal == n_comps_rows_ && off_diagonal == 0;
}

void CompoundMatrix::mult_vector(double alpha, const Vector& x, double beta, Vector& y) const {
  // beta is applied once, before the walk, and the blocks then add with factor 1. Passing beta to
  // the blocks would apply it several times in a row with several blocks, and not at all in a row
  // with none.
  scale_or_clear(beta, y);
  for_each_block([&](Index i, Index j, const Matrix& block) {
    block.mult_vector(alpha, piece(x, j, n_comps_cols_), 1.0, piece_mut(y, i, n_comps_rows_));
  });
}

void CompoundMatrix::trans_mult_vector(double alpha, const Vector& x, double beta,
                                       Vector& y) const {
  scale_or_clear(beta, y);
  for_each_block([&](Index i, Index j, const Matrix& block) {
    block.trans_mult_vector(alpha, piece(x, i, n_comps_rows_), 1.0, piece_mut(y, j, n_comps_cols_));
  });
}

// The blocks are called with init false so that each keeps the maxima left by the blocks before
// it.
void CompoundMatrix::compute_row_amax_impl(Vector& out, bool /*init*/) const {
  for_each_block([&](Index i, Index, const Matrix& block) {
    block.compute_row_amax(piece_mut(out, i, n_comps_rows_), false);
  });
}

void CompoundMatrix::compute_col_amax_impl(Vector& out, bool /*init*/) const {
  for_each_block([&](Index, Index j, const Matrix& block) {
    block.compute_col_amax(piece_mut(out, j, n_comps_cols_), false);
  });
}

bool CompoundMatrix::has_valid_numbers_impl() const {
  return std::all_of(comps_.begin(), comps_.end(), [](const SharedMatrix& block) {
    // An unset block stands for zero, so it counts as valid.
    return block == nullptr || block->has_valid_numbers();
  });
}

}  // namespace tarsel
