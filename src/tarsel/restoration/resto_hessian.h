#pragma once

#include <memory>
#include <utility>

#include "tarsel/algorithm/hessian/hessian_updater.h"
#include "tarsel/linalg/low_rank_update_sym_matrix.h"

// The restoration problem is linear in its elastic slacks, so only the block of its Hessian that
// belongs to the original variables matters.

namespace tarsel {

/// That block of a quasi-Newton matrix, in the same form. It shares the numbers of `w`.
[[nodiscard]] SharedSymMatrix orig_block_of(const LowRankUpdateSymMatrix& w);

/// Clears the elastic blocks of another updater's quasi-Newton matrix. `AugRestoSystemSolver` takes
/// them for zero, and iterative refinement against any other matrix would diverge.
class RestoHessianUpdater final : public HessianUpdater {
 public:
  explicit RestoHessianUpdater(std::unique_ptr<HessianUpdater> updater)
      : updater_(std::move(updater)) {}

  void update_hessian(VozizData& data, const VozizCalculatedQuantities& cq) override;

 private:
  std::unique_ptr<HessianUpdater> updater_;
};

}  // namespace tarsel
