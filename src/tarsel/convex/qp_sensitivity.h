#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "tarsel/convex/kkt_setup.h"
#include "tarsel/convex/result.h"
#include "tarsel/convex/row_matrix.h"
#include "tarsel/convex/settings.h"

namespace tarsel::convex {

/// ZᵀPZ for an orthonormal basis Z of the directions that keep the active constraints active.
struct ReducedHessian {
  RowMatrix matrix;
  Spectrum spectrum;

  [[nodiscard]] std::size_t n_dof() const { return matrix.rows(); }
};

/// The solution behind a QP's sensitivity.
struct SensitivitySolve {
  /// The cold solve of the QP, which runs with its objective brought to unit size and each row of
  /// A and G to unit norm, so that the multipliers and slacks of active constraints stand apart
  /// from those of inactive ones whatever the caller's units.
  ConvexResult solution;

  /// The solution by which the active set is judged.
  [[nodiscard]] const ConvexResult& for_active_set() const { return solution; }
};

[[nodiscard]] SensitivitySolve solve_for_sensitivity(const ConvexProblem& problem,
                                                     const ConvexSettings& settings);

/// First-order analysis of a QP's solution, valid while its active set stays the same.
class QpSensitivity {
 public:
  /// Factors the KKT matrix of the active constraints. A row g·x ≤ h with multiplier z and slack s
  /// is active when z·‖g‖/σ_f exceeds both `active_tol` and s/(‖g‖·σ_x), with σ_f the size of the
  /// objective's gradient, max(‖c‖∞, max|P_ij|·σ_x), and σ_x = max(‖x‖∞, 1); a bound is a row with
  /// ‖g‖ = 1. Nothing when that matrix is singular.
  [[nodiscard]] static std::optional<QpSensitivity> create(const ConvexProblem& problem,
                                                           const ConvexResult& solution,
                                                           double active_tol);

  [[nodiscard]] std::size_t m_eq() const { return m_eq_; }
  [[nodiscard]] std::size_t kkt_dim() const { return kkt_.dim(); }

  /// The change of x when each b[pins[k]] changes by deltas[k]; nothing when the back-solve fails.
  /// Where the active rows are dependent and the change moves them apart, as at a degenerate
  /// vertex, no step keeps them all active: the step is then that of the program restricted to the
  /// active rows, which keeps those it can and leaves the others, and nothing when it has none.
  [[nodiscard]] std::optional<std::vector<double>> parametric_step(
      std::span<const std::size_t> pins, ConstSlice deltas);

  /// The rank of the active Jacobian J, its rows scaled to unit norm, is the number of eigenvalues
  /// of JᵀJ above `rank_tol` times the largest. Nothing when an eigendecomposition fails.
  [[nodiscard]] std::optional<ReducedHessian> reduced_hessian(double rank_tol) const;

 private:
  QpSensitivity(ConvexProblem active_problem, ConvexProblem local_problem, KktSetup kkt,
                std::vector<double> equality_scales, std::size_t m_eq);

  /// The solution d of minimise ½dᵀPd + (Px + c)ᵀd subject to A·d = `change` and each active row
  /// of G or bound held or left in the direction that keeps x feasible.
  [[nodiscard]] std::optional<std::vector<double>> step_leaving_rows(ConstSlice change);

  /// Solves K₀·v = rhs for the KKT matrix K₀ of the active set, whose regularized form K is
  /// factored: refinement takes out the error that the regularization leaves in v, which grows
  /// with the condition of K₀. False when a back-solve fails.
  [[nodiscard]] bool solve_unregularized(Slice v);

  /// The rows of Zᵀ.
  [[nodiscard]] std::optional<RowMatrix> null_space(double rank_tol) const;

  /// Its equalities are the QP's, then the active rows of G, then the active bounds.
  ConvexProblem active_problem_;
  /// The QP's own equalities, the active rows of G and bounds as inequalities whose right-hand side
  /// is 0, and the gradient at the solution as c.
  ConvexProblem local_problem_;
  /// Factored with the objective at unit size and each row of the active problem at unit norm.
  KktSetup kkt_;
  /// The factors of those rows, by which a change of b enters the factored system.
  std::vector<double> equality_scales_;
  std::size_t m_eq_;
};

}  // namespace tarsel::convex
