#pragma once

#include <cstddef>
#include <vector>

#include "tarsel/convex/cones/block_scaling.h"
#include "tarsel/convex/row_matrix.h"

// The cone of positive-semidefinite matrices. A symmetric matrix is packed as its lower triangle,
// column by column, with the off-diagonal entries multiplied by √2, so that the dot product of two
// packed matrices is tr(XY). The Jordan product is X∘Y = (XY + YX)/2.

namespace tarsel::convex {

/// Where entry (i, j), i ≥ j, of a matrix of this order is packed.
[[nodiscard]] inline std::size_t packed_position(std::size_t order, std::size_t i, std::size_t j) {
  return i + j * order - j * (j + 1) / 2;
}

/// Calls `visit(i, j)` for the entries of the lower triangle in packed order.
template <typename Visit>
void for_each_packed_entry(std::size_t order, Visit visit) {
  for (std::size_t j = 0; j < order; ++j) {
    for (std::size_t i = j; i < order; ++i) visit(i, j);
  }
}

/// The factor with which entry (i, j) is packed.
[[nodiscard]] double packing_weight(std::size_t i, std::size_t j);

[[nodiscard]] RowMatrix psd_unpack(ConstSlice v, std::size_t order);

/// Whether no eigenvalue is below −margin. False when the eigenvalues cannot be computed.
[[nodiscard]] bool psd_contains(ConstSlice v, std::size_t order, double margin);

/// The Nesterov–Todd scaling H: X ↦ N·X·N, where N·Z·N = S.
///
/// It is held as N = R·Rᵀ with RᵀZR = R⁻¹SR⁻ᵀ = Λ diagonal. R differs from N^½ by an orthogonal
/// factor, which changes no direction, and makes division by the scaled point entrywise.
class PsdScaling final : public BlockScaling {
 public:
  explicit PsdScaling(std::size_t order);

  bool update(ConstSlice s, ConstSlice z) override;
  void centering_ds(double target, ConstSlice s, ConstSlice z, Slice w) const override;
  void add_correction(ConstSlice s, ConstSlice z, ConstSlice ds, ConstSlice dz,
                      Slice w) const override;
  double primal_step(ConstSlice s, ConstSlice ds, double fraction) const override;
  double dual_step(ConstSlice z, ConstSlice dz, double fraction) const override;

 private:
  void fill_kkt_block(const RowMatrix& N);

  /// The step from Λ along a direction of the scaled space.
  [[nodiscard]] double scaled_step(RowMatrix direction, double fraction) const;

  std::size_t order_;
  std::vector<double> lambda_;
  RowMatrix R_;
  RowMatrix R_transposed_;
  RowMatrix R_inverse_;
};

}  // namespace tarsel::convex
