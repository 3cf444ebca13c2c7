/*
 * Rebuilds the factors of a quasi-Newton matrix with one vector map applied to the diagonal and to
 * each column. One map cuts the vectors down to the original variables, the other keeps their
 * length and puts zeros in the elastic rows, so both results stay in low-rank form.
 */
#include "tarsel/restoration/resto_hessian.h"

#include <vector>

#include "base/check.h"
#include "tarsel/restoration/resto_blocks.h"
#include "tarsel/state/voziz_data.h"

namespace tarsel {
namespace {

using VectorMap = SharedVector (*)(const SharedVector&);

LowRankUpdateSymMatrix::Columns map_columns(const LowRankUpdateSymMatrix::Columns& matrix,
                                            Index n_rows, VectorMap map) {
  // An absent factor stays absent.
  if (!matrix) return nullptr;
  std::vector<SharedVector> columns;
  for (const SharedVector& column : matrix->cols()) columns.push_back(map(column));
  return std::make_shared<MultiVectorMatrix>(n_rows, std::move(columns));
}

/// D + V·Vᵀ − U·Uᵀ with `map` applied to the diagonal and to every column.
SharedSymMatrix map_factors(const LowRankUpdateSymMatrix& w, VectorMap map) {
  // The rebuild below carries over D, V and U alone and would silently drop these two parts.
  base::check(!w.p_lowrank() && !w.reduced_diag(),
              "AugRestoSystemSolver: resto W has a p_lowrank/reduced_diag low-rank form");
  const SharedVector diagonal = map(w.d());
  // Taken after mapping, because the map may shorten its vectors.
  const Index dim = diagonal->dim();
  return std::make_shared<LowRankUpdateSymMatrix>(LowRankUpdateSymMatrixSpace{.dim = dim}, diagonal,
                                                  map_columns(w.v(), dim, map),
                                                  map_columns(w.u(), dim, map));
}

SharedVector without_elastic_part(const SharedVector& vector) {
  return with_elastic_blocks(block_of(*vector, kOrigBlock), block_of(*vector, kNcBlock).dim(),
                             block_of(*vector, kNdBlock).dim(), 0.0);
}

}  // namespace

SharedSymMatrix orig_block_of(const LowRankUpdateSymMatrix& w) {
  return map_factors(w, shared_orig_block);
}

void RestoHessianUpdater::update_hessian(VozizData& data, const VozizCalculatedQuantities& cq) {
  updater_->update_hessian(data, cq);
  // A matrix of another type stays as the wrapped updater left it.
  if (const auto* approximation = data.w->as<LowRankUpdateSymMatrix>()) {
    data.w = map_factors(*approximation, without_elastic_part);
  }
}

}  // namespace tarsel
