#pragma once

#include <cstddef>
#include <vector>

#include "tarsel/convex/cones/block_scaling.h"

namespace tarsel::convex {

/// Whether every entry is at least −margin.
[[nodiscard]] bool nonneg_contains(ConstSlice v, double margin);

/// min(1, fraction·the longest step from v > 0 along dv that stays nonnegative).
[[nodiscard]] double nonneg_step_to_boundary(ConstSlice v, ConstSlice dv, double fraction);

/// Mehrotra's shifts: s and z become positive by at least `margin` > 0, then better centred.
void nonneg_push_to_interior(Slice s, Slice z, double margin);

/// The scaling of the orthant, H = diag(s/z).
class NonnegScaling final : public BlockScaling {
 public:
  explicit NonnegScaling(std::size_t dim) : BlockScaling(KktShape::Diag, dim), z_inverse_(dim) {}

  bool update(ConstSlice s, ConstSlice z) override;
  void centering_ds(double target, ConstSlice s, ConstSlice z, Slice w) const override;
  void add_correction(ConstSlice s, ConstSlice z, ConstSlice ds, ConstSlice dz,
                      Slice w) const override;
  double primal_step(ConstSlice s, ConstSlice ds, double fraction) const override;

 private:
  std::vector<double> z_inverse_;
};

}  // namespace tarsel::convex
