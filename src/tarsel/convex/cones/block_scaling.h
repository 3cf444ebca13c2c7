#pragma once

#include <cstddef>

#include "tarsel/convex/cones/kkt_block.h"
#include "tarsel/convex/vector_ops.h"

namespace tarsel::convex {

/// The linearised complementarity condition of one cone at an interior pair (s, z):
///
///     Δs + H·Δz = −w.
///
/// The term w says where the step aims. Every operation but `update` refers to the pair of the last
/// successful `update`, which is also what the arguments s and z must be.
class BlockScaling {
 public:
  virtual ~BlockScaling() = default;

  /// False when the pair has no scaling.
  [[nodiscard]] virtual bool update(ConstSlice s, ConstSlice z) = 0;

  [[nodiscard]] const KktBlock& kkt_block() const { return block_; }

  /// The w of a step towards the central point of complementarity `target`: s − target·z⁻¹.
  virtual void centering_ds(double target, ConstSlice s, ConstSlice z, Slice w) const = 0;

  /// Adds to w the correction for what the predictor's step (ds, dz) leaves out by being linear.
  virtual void add_correction(ConstSlice s, ConstSlice z, ConstSlice ds, ConstSlice dz,
                              Slice w) const = 0;

  /// min(1, fraction·the longest step from s along ds within the cone). A cone that has no formula
  /// for it answers 1 and vetoes steps through `admits_step`.
  [[nodiscard]] virtual double primal_step(ConstSlice s, ConstSlice ds, double fraction) const = 0;

  /// The same for z and the dual cone.
  [[nodiscard]] virtual double dual_step(ConstSlice z, ConstSlice dz, double fraction) const {
    return primal_step(z, dz, fraction);
  }

  /// Whether a step of length alpha, no longer than the two above, keeps s and z interior.
  [[nodiscard]] virtual bool admits_step(double /*alpha*/, ConstSlice /*s*/, ConstSlice /*ds*/,
                                         ConstSlice /*z*/, ConstSlice /*dz*/) const {
    return true;
  }

 protected:
  BlockScaling(KktShape shape, std::size_t dim) : block_(shape, dim) {}

  KktBlock block_;
};

}  // namespace tarsel::convex
