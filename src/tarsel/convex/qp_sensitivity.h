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
  /// The same solve to a tolerance of at most `kActiveSetTolerance`, where it ends "optimal": from
  /// one to the other the multipliers of the strongly active constraints stay, the slacks of the
  /// inactive ones stay, and at a degenerate vertex both fall with the square root of their
  /// product.
  std::optional<ConvexResult> tighter;

  static constexpr double kActiveSetTolerance = 1e-12;
};

[[nodiscard]] SensitivitySolve solve_for_sensitivity(const ConvexProblem& problem,
                                                     const ConvexSettings& settings);

/// The KKT matrix of minimise ½dᵀPd + gᵀd subject to A·d = r, factored with the objective at unit
/// size and each row at unit norm, so that its fixed regularization weighs alike on every row.
class EqualityKkt {
 public:
  /// Nothing when the matrix cannot be factored. `problem`'s c and b are not read.
  [[nodiscard]] static std::optional<EqualityKkt> create(const ConvexProblem& problem);

  [[nodiscard]] std::size_t dim() const { return kkt_.dim(); }

  /// The solution d, and the multipliers λ with P·d + g + Aᵀλ = 0, for the gradient g (n entries,
  /// or none for 0) and the right-hand side r; nothing when a back-solve fails or is not finite.
  struct Solution {
    std::vector<double> d;
    std::vector<double> multipliers;
  };
  [[nodiscard]] std::optional<Solution> solve(ConstSlice gradient, ConstSlice rhs);

 private:
  EqualityKkt(KktSetup kkt, std::vector<double> row_factors, double objective_factor,
              std::size_t n);

  /// Solves K₀·v = rhs for the unregularized matrix K₀, whose regularized form K is factored:
  /// refinement takes out the error that the regularization leaves in v, which grows with the
  /// condition of K₀. False when a back-solve fails.
  [[nodiscard]] bool solve_unregularized(Slice v);

  KktSetup kkt_;
  std::vector<double> row_factors_;
  double objective_factor_;
  std::size_t n_;
};

/// First-order analysis of a QP's solution, valid while its active set stays the same.
class QpSensitivity {
 public:
  /// Factors the KKT matrix of the active constraints, judged with the variables in the units
  /// that the data set (`data_units`, taken to powers of two): there a row g·x ≤ h with
  /// multiplier z and slack s has the relative multiplier ẑ = z·‖g‖/σ_f and the relative slack
  /// ŝ = s/(‖g‖·σ_x), with σ_f the size of the objective's gradient, max(‖c‖∞, max|P_ij|·σ_x),
  /// and σ_x = max(‖x‖∞, 1); a bound is a row with ‖g‖ = 1. Where ẑ at `solve.solution`
  /// exceeds `active_tol`, it is strongly active, active or inactive as ẑ falls from there to
  /// `solve.tighter` as p^α of their product p, α below 1/4, between, or above 3/4; where that
  /// cannot be told, as ŝ at the one solve lies below ẑ³, below ẑ^(1/3), or above. A row or
  /// bound left out so whose ŝ is at most `active_tol` at both solves is one that x sits on with a
  /// multiplier of 0: steps must not cross it, though it is not factored. Where the rows active
  /// only at a degenerate vertex leave the factored rows dependent, they too bound the steps
  /// without being factored. Nothing when the matrix of the others is singular too.
  [[nodiscard]] static std::optional<QpSensitivity> create(const ConvexProblem& problem,
                                                           const SensitivitySolve& solve,
                                                           double active_tol);

  [[nodiscard]] std::size_t m_eq() const { return m_eq_; }
  [[nodiscard]] std::size_t kkt_dim() const { return kkt_.dim(); }

  /// The first-order change of x when each b[pins[k]] changes by deltas[k], Δb: the limit of
  /// d(εΔb)/ε as ε falls to 0, where d(Δb) solves the program of the change restricted to the
  /// active rows, minimise ½dᵀPd − Σ wᵢ·gᵢ·d subject to A·d = Δb and gᵢ·d ≤ 0 for each active row
  /// or bound i, wᵢ being the multiplier of a strongly active one and 0 for one active only at a
  /// degenerate vertex. So the step keeps x feasible for those rows, scales with Δb and is linear
  /// in it while the active set holds; nothing when a back-solve fails or that program has no
  /// solution.
  [[nodiscard]] std::optional<std::vector<double>> parametric_step(
      std::span<const std::size_t> pins, ConstSlice deltas);

  /// The rank of the active Jacobian J, its rows scaled to unit norm, is the number of eigenvalues
  /// of JᵀJ above `rank_tol` times the largest. Nothing when an eigendecomposition fails.
  [[nodiscard]] std::optional<ReducedHessian> reduced_hessian(double rank_tol) const;

 private:
  QpSensitivity(std::vector<double> units, ConvexProblem active_problem,
                ConvexProblem local_problem, EqualityKkt kkt, std::vector<double> weights,
                std::vector<double> orientations, std::vector<double> local_weights,
                std::size_t m_eq);

  /// The step where holding every active row does not give it: an interior-point solve tells
  /// the rows to hold, first of the program that holds every strongly active row and minimises
  /// ½dᵀPd, then of the one whose rows minimise the weighed term first; the step is the exact one
  /// of those rows, corrected as `exact_step` says.
  [[nodiscard]] std::optional<std::vector<double>> step_leaving_rows(ConstSlice change);

  /// The exact first-order step of the rows held by the solution u, with multipliers z, of a
  /// program of the change in any units of the step: rows are let go or held until that step
  /// solves the program of a small change; nothing when none is found.
  [[nodiscard]] std::optional<std::vector<double>> exact_step(ConstSlice u, ConstSlice z) const;

  /// The rows of Zᵀ for the equalities of `active`.
  [[nodiscard]] static std::optional<RowMatrix> null_space(const ConvexProblem& active,
                                                           double rank_tol);

  /// `active_problem_` with x in the caller's units.
  [[nodiscard]] ConvexProblem active_problem_as_given() const;

  /// x = units_·x̂: the units, powers of two, in which the programs below take the variables.
  std::vector<double> units_;
  /// Its equalities are the QP's, then the active rows of G, then the active bounds.
  ConvexProblem active_problem_;
  /// The program of the change: the QP's own equalities, the active rows of G and bounds and
  /// those that x sits on as inequalities g·d ≤ 0, and −Σ wᵢ·gᵢ as c. Its b is set for each step.
  ConvexProblem local_problem_;
  EqualityKkt kkt_;
  /// For each active row of G or bound, in the order of `active_problem_`: its weight wᵢ, and the
  /// sign that takes a multiplier of its row there to one of gᵢ·d ≤ 0 (0 for a variable with both
  /// bounds active, which cannot move).
  std::vector<double> weights_;
  std::vector<double> orientations_;
  /// The weight of each row of `local_problem_.G`.
  std::vector<double> local_weights_;
  std::size_t m_eq_;
};

}  // namespace tarsel::convex
