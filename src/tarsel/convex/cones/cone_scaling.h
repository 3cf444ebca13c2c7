#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "tarsel/convex/cones/block_scaling.h"
#include "tarsel/convex/cones/composite_cone.h"

namespace tarsel::convex {

/// The linearised complementarity Δs + H·Δz = −w of a whole cone: one `BlockScaling` per block,
/// with the same contract, over vectors of all cone rows. It is updated once per iteration.
class ConeScaling {
 public:
  explicit ConeScaling(const CompositeCone& cone);

  /// False when some block has no scaling at (s, z).
  [[nodiscard]] bool update(ConstSlice s, ConstSlice z);

  [[nodiscard]] std::size_t block_count() const { return blocks_.size(); }
  [[nodiscard]] const KktBlock& kkt_block(std::size_t k) const {
    return blocks_[k].scaling->kkt_block();
  }

  /// The w that aims at complementarity `target`; the predictor's target is 0.
  void centering_ds(double target, ConstSlice s, ConstSlice z, Slice w) const;

  /// The same, corrected by the predictor's step (ds, dz).
  void combined_ds(double target, ConstSlice s, ConstSlice z, ConstSlice ds, ConstSlice dz,
                   Slice w) const;

  /// ds = −w − H·dz.
  void recover_ds(ConstSlice w, ConstSlice dz, Slice ds) const;

  /// min(1, fraction·the longest step within the symmetric blocks).
  [[nodiscard]] double primal_step(ConstSlice s, ConstSlice ds, double fraction) const;
  [[nodiscard]] double dual_step(ConstSlice z, ConstSlice dz, double fraction) const;

  /// One step length, at most `limit`, for s and z and every kind of block; 0 when none is found.
  [[nodiscard]] double step_length(double limit, ConstSlice s, ConstSlice ds, ConstSlice z,
                                   ConstSlice dz, double fraction) const;

 private:
  struct Block : ConeBlock {
    std::unique_ptr<BlockScaling> scaling;
  };

  std::vector<Block> blocks_;
};

}  // namespace tarsel::convex
