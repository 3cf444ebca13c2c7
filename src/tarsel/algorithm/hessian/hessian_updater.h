#pragma once

namespace tarsel {

class VozizCalculatedQuantities;
struct VozizData;

/// Supplies the matrix W of the primal-dual system: ∇²ₓₓL or an approximation of it.
class HessianUpdater {
 public:
  virtual ~HessianUpdater() = default;

  /// Replaces `data.w` by the matrix for the current iterate.
  virtual void update_hessian(VozizData& data, const VozizCalculatedQuantities& cq) = 0;
};

}  // namespace tarsel
