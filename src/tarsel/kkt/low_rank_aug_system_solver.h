#pragma once

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "tarsel/kkt/aug_system_solver.h"
#include "tarsel/linalg/cache.h"
#include "tarsel/linalg/dense_matrix.h"
#include "tarsel/linalg/diag_matrix.h"
#include "tarsel/linalg/multi_vector_matrix.h"

namespace tarsel {

class LowRankUpdateSymMatrix;

/// Solves augmented systems with a limited-memory Hessian W = D + V·Vᵀ − U·Uᵀ.
///
/// The wrapped solver factors only K₀, the matrix with D in place of W. With K₁ = K₀ + V·Vᵀ,
/// Ṽ = K₀⁻¹·V and Ũ = K₁⁻¹·U, the Sherman–Morrison–Woodbury formula restores the rest:
///
///     K⁻¹ = K₀⁻¹ − Ṽ·(I + Ṽᵀ·V)⁻¹·Ṽᵀ + Ũ·(I − Ũᵀ·U)⁻¹·Ũᵀ.
///
/// K has the inertia of K₀ if both small matrices are positive definite; otherwise the answer is
/// `WrongInertia`. A low-rank W with a `W_factor` other than 1 counts as zero, and a system with
/// any other W goes to the wrapped solver unchanged.
class LowRankAugSystemSolver final : public AugSystemSolver {
 public:
  explicit LowRankAugSystemSolver(std::unique_ptr<AugSystemSolver> inner_solver);

  [[nodiscard]] bool provides_inertia() const override { return inner_->provides_inertia(); }
  [[nodiscard]] Index number_of_neg_evals() const override;
  bool increase_quality() override { return inner_->increase_quality(); }
  [[nodiscard]] SymSolverStatus last_status() const override { return inner_->last_status(); }
  void set_timing(TimingStatistics& timing) override { inner_->set_timing(timing); }

  SymSolverStatus solve(const AugSystem& system, const AugRhs& rhs, const AugSolution& sol,
                        bool check_neg_evals, Index num_neg_evals_expected) override;

  /// Reuses the factor only while every matrix and diagonal of `system` has kept its tag.
  SymSolverStatus resolve(const AugSystem& system, const AugRhs& rhs,
                          const AugSolution& sol) override;

 private:
  using Inputs = CacheKey<12>;
  using BlockColumns = std::array<MultiVectorMatrix, 4>;  ///< The x, s, c and d rows of Ṽ or Ũ.

  /// The term −sign·B·(I + sign·Bᵀ·M)⁻¹·Bᵀ that adding sign·M·Mᵀ to a matrix adds to its inverse.
  struct Correction {
    double sign;
    BlockColumns columns;   ///< B, the inverse times M.
    DenseGenMatrix factor;  ///< The Cholesky factor of I + sign·Bᵀ·M.

    /// Adds the term, times `rhs`, to `sol`.
    void apply(const AugRhs& rhs, const AugSolution& sol) const;
    /// Adds the term, times the columns `m` of the x space, to `solved`.
    void apply(const MultiVectorMatrix& m, BlockColumns& solved) const;
  };

  [[nodiscard]] static Inputs inputs_of(const AugSystem& system);
  [[nodiscard]] AugSystem diagonal_system(const AugSystem& system) const;
  SymSolverStatus set_up_low_rank(const LowRankUpdateSymMatrix& w, const AugSystem& diagonal);
  SymSolverStatus add_correction(double sign, const MultiVectorMatrix& m,
                                 const AugSystem& diagonal);
  void apply_low_rank_corrections(const AugRhs& rhs, const AugSolution& sol) const;

  std::unique_ptr<AugSystemSolver> inner_;
  std::optional<DiagMatrix> w_diag_;
  std::vector<Correction> corrections_;  ///< That of V, then that of U, as far as they exist.
  std::optional<Inputs> last_inputs_;    ///< The system that the two above belong to, if any.
  bool factored_ = false;                ///< The wrapped solver holds the factor of its K₀.
  Index num_neg_evals_ = 0;              ///< Stands in if the wrapped solver has no inertia.
};

}  // namespace tarsel
