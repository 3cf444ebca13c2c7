#pragma once

#include <memory>
#include <optional>

#include "tarsel/convex/cones/barrier.h"
#include "tarsel/convex/cones/block_scaling.h"

namespace tarsel::convex {

/// The scaling of an exponential or power cone.
///
/// With the shadows s̃ = −∇F(s) and x̃, where ∇F(x̃) = −z, it is the primal-dual scaling with H·z = s
/// and H·s̃ = x̃. Where that is ill defined, as on the central path, H = (μ·∇²F(s))⁻¹.
class BarrierScaling final : public BlockScaling {
 public:
  explicit BarrierScaling(const ConeSpec& spec);

  bool update(ConstSlice s, ConstSlice z) override;
  void centering_ds(double target, ConstSlice s, ConstSlice z, Slice w) const override;
  void add_correction(ConstSlice s, ConstSlice z, ConstSlice ds, ConstSlice dz,
                      Slice w) const override;
  double primal_step(ConstSlice s, ConstSlice ds, double fraction) const override;
  bool admits_step(double alpha, ConstSlice s, ConstSlice ds, ConstSlice z,
                   ConstSlice dz) const override;

 private:
  std::unique_ptr<Barrier> barrier_;
  Vector3 s_dual_{};  ///< s̃
  std::optional<Cholesky3> hessian_;
};

}  // namespace tarsel::convex
