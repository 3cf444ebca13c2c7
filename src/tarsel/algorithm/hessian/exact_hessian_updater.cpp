#include "tarsel/algorithm/hessian/exact_hessian_updater.h"

#include "tarsel/state/calculated_quantities.h"

namespace tarsel {

void ExactHessianUpdater::update_hessian(VozizData& data, const VozizCalculatedQuantities& cq) {
  data.w.reset();  // So that two Hessians never take up memory at once.
  data.w = cq.curr_exact_hessian();
}

}  // namespace tarsel
