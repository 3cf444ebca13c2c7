#pragma once

#include <cstddef>
#include <vector>

#include "tarsel/convex/cones/block_scaling.h"

// The second-order cone v₀ ≥ ‖v̄‖₂, of dimension at least 1. Its Jordan product is
// a∘b = (aᵀb, a₀·b̄ + b₀·ā), with identity e = (1, 0, …, 0); J is diag(1, −1, …, −1).

namespace tarsel::convex {

/// Whether v₀ ≥ ‖v̄‖₂ − margin.
[[nodiscard]] bool soc_contains(ConstSlice v, double margin);

/// min(1, fraction·the longest step from the interior point v along dv within the cone).
[[nodiscard]] double soc_step_to_boundary(ConstSlice v, ConstSlice dv, double fraction);

/// The Nesterov–Todd scaling: H = W² = η²·(2·w̄w̄ᵀ − J), so that W·z = W⁻¹·s = λ.
class SocScaling final : public BlockScaling {
 public:
  /// Where the corrector multiplies the predictor's two steps.
  enum class Correction {
    Scaled,    ///< W·(λ \ ((W⁻¹·Δs)∘(W·Δz)))
    Unscaled,  ///< z \ (Δs∘Δz)
  };

  SocScaling(std::size_t dim, Correction correction);

  bool update(ConstSlice s, ConstSlice z) override;
  void centering_ds(double target, ConstSlice s, ConstSlice z, Slice w) const override;
  void add_correction(ConstSlice s, ConstSlice z, ConstSlice ds, ConstSlice dz,
                      Slice w) const override;
  double primal_step(ConstSlice s, ConstSlice ds, double fraction) const override;

 private:
  void fill_kkt_block();

  /// out = W·v and out = W⁻¹·v; out may be v.
  void apply(ConstSlice v, Slice out) const;
  void apply_inverse(ConstSlice v, Slice out) const;

  Correction correction_;
  double eta_ = 1.0;
  std::vector<double> w_;  ///< w̄, with w̄ᵀJw̄ = 1.
  std::vector<double> lambda_;
  mutable std::vector<double> scaled_ds_;
  mutable std::vector<double> product_;
};

}  // namespace tarsel::convex
