#pragma once

#include <array>
#include <string_view>

#include "tarsel/kkt/aug_system_solver.h"
#include "tarsel/kkt/pd_vector_view.h"
#include "tarsel/linalg/tag.h"
#include "tarsel/state/bound_kind.h"
#include "tarsel/state/pd_perturbation.h"

namespace tarsel {

class VozizCalculatedQuantities;

/// The primal-dual Newton system K·u = r at one iterate, whose operands it borrows:
///
///     (W + δx·I)·u.x + J_cᵀ·u.y_c + J_dᵀ·u.y_d − P_xL·u.z_l + P_xU·u.z_u = r.x
///                               δs·u.s − u.y_d − P_dL·u.v_l + P_dU·u.v_u = r.s
///                                                     J_c·u.x − δc·u.y_c = r.y_c
///                                               J_d·u.x − u.s − δd·u.y_d = r.y_d
///                                        slack ∘ u.z ± z ∘ (Pᵀ·u.primal) = r.z
///
/// The last row stands for each of the four groups of bounds, with + for the lower ones.
/// Eliminating them leaves the augmented system with D_x = Σₓ and D_s = Σₛ.
class PdSystem {
 public:
  static constexpr std::array<std::string_view, 13> kOperandNames{
      "w",         "j_c",       "j_d",       "z_l",       "z_u",     "v_l",    "v_u",
      "slack_x_l", "slack_x_u", "slack_s_l", "slack_s_u", "sigma_x", "sigma_s"};

  /// The versions of the operands. Systems with equal tags differ at most in their shifts.
  using Tags = std::array<Tag, kOperandNames.size()>;

  /// The system at the current iterate of `cq`.
  PdSystem(const SymMatrix& w, const VozizCalculatedQuantities& cq, const VozizNlp& nlp);

  [[nodiscard]] Tags tags() const;
  [[nodiscard]] Index constraint_count() const;
  [[nodiscard]] AugSystem augmented(const PdPerturbation& shifts) const;

  /// The right-hand side of the augmented system. It refers to `rhs` and to the two work vectors,
  /// which have the shapes of x and s.
  [[nodiscard]] AugRhs reduce(const PdVectorView& rhs, Vector& work_x, Vector& work_s) const;

  /// Completes `sol`, whose first four blocks solve the augmented system for `rhs`.
  void recover_bound_multipliers(const PdVectorView& rhs, IterateBlocks& sol) const;

  /// resid ← K·u − rhs.
  void compute_residuals(const PdPerturbation& shifts, const PdVectorView& rhs,
                         const PdVectorView& u, IterateBlocks& resid) const;

 private:
  struct BoundGroup {
    const Matrix* expansion = nullptr;
    const Vector* slack = nullptr;
    const Vector* multiplier = nullptr;

    [[nodiscard]] bool empty() const { return slack->dim() == 0; }
  };

  const Vector& reduce_block(BoundPair pair, const PdVectorView& rhs, Vector& work) const;
  void add_bound_multipliers(BoundPair pair, const PdVectorView& u, Vector& out) const;
  void compute_bound_residual(BoundKind kind, const PdVectorView& rhs, const PdVectorView& u,
                              Vector& resid) const;

  const SymMatrix& w_;
  const Matrix& j_c_;
  const Matrix& j_d_;
  const Vector& sigma_x_;
  const Vector& sigma_s_;
  PerBoundKind<BoundGroup> bounds_;
};

/// ‖resid‖∞ / (‖rhs‖∞ + min(‖u‖∞, 10⁶·‖rhs‖∞)), or ‖resid‖∞ if both `rhs` and `u` are zero.
[[nodiscard]] double compute_residual_ratio(const PdVectorView& rhs, const PdVectorView& u,
                                            const PdVectorView& resid);

}  // namespace tarsel
