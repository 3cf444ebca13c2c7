/*
 * Multiplies by a diagonal plus V·Vᵀ minus U·Uᵀ without ever forming the matrix. The diagonal step
 * runs first and settles β, then the low-rank terms add to its result. With a projection P, the
 * low-rank part is worked out on short vectors between a product with Pᵀ and one with P.
 */
#include "tarsel/linalg/low_rank_update_sym_matrix.h"

#include <utility>

#include "base/check.h"
#include "tarsel/linalg/dense_vector.h"

namespace tarsel {
namespace {

/// y ← y + α·C·Cᵀ·x, if there is a C.
void add_outer_products(const MultiVectorMatrix* c, double alpha, const Vector& x, Vector& y) {
  if (c == nullptr) return;
  for (Index j = 0; j < c->n_cols(); ++j) {
    const Vector& column = c->column(j);
    // Each column adds a multiple of itself: for column (1, 2), x = (3, 1) and α = 1 the dot
    // product is 5, so y gains (5, 10).
    y.add_one_vector(alpha * column.dot(x), column, 1.0);
  }
}

}  // namespace

LowRankUpdateSymMatrix::LowRankUpdateSymMatrix(LowRankUpdateSymMatrixSpace space, SharedVector d,
                                               Columns v, Columns u)
    : SymMatrix(kKind, space.dim),
      space_(std::move(space)),
      d_(std::move(d)),
      v_(std::move(v)),
      u_(std::move(u)) {
  base::check(d_ != nullptr, "LowRankUpdateSymMatrix: diagonal D not set");
}

void LowRankUpdateSymMatrix::mult_vector(double alpha, const Vector& x, double beta,
                                         Vector& y) const {
  const Matrix* projection = p_lowrank().get();
  if (projection == nullptr) {
    mult_diagonal(alpha, x, beta, y);
    add_low_rank_terms(alpha, x, y);
    return;
  }

  const OwnedVector reduced_x = make_reduced_vector();
  projection->trans_mult_vector(1.0, x, 0.0, *reduced_x);
  const OwnedVector reduced_y = make_reduced_vector();
  if (reduced_diag()) {
    mult_diagonal(1.0, *reduced_x, 0.0, *reduced_y);
    // D works on the reduced vectors in this case, so β has to reach y separately before the final
    // product adds to it.
    scale_or_clear(beta, y);
  } else {
    // D acts on the full vectors in this case. The new reduced_y must be cleared because the
    // low-rank terms only add to it.
    reduced_y->set(0.0);
    mult_diagonal(alpha, x, beta, y);
  }
  add_low_rank_terms(1.0, *reduced_x, *reduced_y);
  // α enters the reduced part here, which is why the steps before it use 1.0; applying it there
  // too would square it.
  projection->mult_vector(alpha, *reduced_y, 1.0, y);
}

void LowRankUpdateSymMatrix::mult_diagonal(double alpha, const Vector& x, double beta,
                                           Vector& y) const {
  if (beta == 0.0) {
    // The old y is not needed, so y itself holds α·x until D scales it, and no temporary is made.
    y.add_one_vector(alpha, x, 0.0);
    y.element_wise_multiply(*d_);
    return;
  }
  // Here y still holds values that β must scale, so D·x is formed in a copy of x.
  const OwnedVector product = x.make_new_copy();
  product->element_wise_multiply(*d_);
  y.add_one_vector(alpha, *product, beta);
}

void LowRankUpdateSymMatrix::add_low_rank_terms(double alpha, const Vector& x, Vector& y) const {
  add_outer_products(v_.get(), alpha, x, y);
  add_outer_products(u_.get(), -alpha, x, y);
}

OwnedVector LowRankUpdateSymMatrix::make_reduced_vector() const {
  const Index reduced_dim = p_lowrank()->n_cols();
  if (d_->dim() == reduced_dim) return d_->make_new();
  return std::make_unique<DenseVector>(reduced_dim);
}

void LowRankUpdateSymMatrix::compute_row_amax_impl(Vector& /*out*/, bool /*init*/) const {
  base::fail("not implemented: LowRankUpdateSymMatrix::compute_row_amax");
}

bool LowRankUpdateSymMatrix::has_valid_numbers_impl() const {
  return d_->has_valid_numbers() && (!v_ || v_->has_valid_numbers()) &&
         (!u_ || u_->has_valid_numbers());
}

}  // namespace tarsel
