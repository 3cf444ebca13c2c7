#pragma once

#include "tarsel/algorithm/hessian/hessian_updater.h"

namespace tarsel {

/// Asks the problem for its second derivatives.
class ExactHessianUpdater final : public HessianUpdater {
 public:
  void update_hessian(VozizData& data, const VozizCalculatedQuantities& cq) override;
};

}  // namespace tarsel
