#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "tarsel/convex/kkt_setup.h"
#include "tarsel/convex/result.h"
#include "tarsel/convex/row_matrix.h"

namespace tarsel::convex {

/// ZᵀPZ for an orthonormal basis Z of the directions that keep the active constraints active.
struct ReducedHessian {
  RowMatrix matrix;
  Spectrum spectrum;

  [[nodiscard]] std::size_t n_dof() const { return matrix.rows(); }
};

/// First-order analysis of a QP's solution, valid while its active set stays the same.
class QpSensitivity {
 public:
  /// Factors the KKT matrix of the constraints whose multipliers exceed both `active_tol` and their
  /// slacks: h − G·x, x − lb or ub − x. Nothing when that matrix is singular.
  [[nodiscard]] static std::optional<QpSensitivity> create(const ConvexProblem& problem,
                                                           const ConvexResult& solution,
                                                           double active_tol);

  [[nodiscard]] std::size_t m_eq() const { return m_eq_; }
  [[nodiscard]] std::size_t kkt_dim() const { return kkt_.dim(); }

  /// The change of x when each b[pins[k]] changes by deltas[k]; nothing when the back-solve fails.
  [[nodiscard]] std::optional<std::vector<double>> parametric_step(
      std::span<const std::size_t> pins, ConstSlice deltas);

  /// The rank of the active Jacobian J is the number of eigenvalues of JᵀJ above `rank_tol` times
  /// the largest. Nothing when an eigendecomposition fails.
  [[nodiscard]] std::optional<ReducedHessian> reduced_hessian(double rank_tol) const;

 private:
  QpSensitivity(ConvexProblem active_problem, KktSetup kkt, std::size_t m_eq);

  /// The rows of Zᵀ.
  [[nodiscard]] std::optional<RowMatrix> null_space(double rank_tol) const;

  /// Its equalities are the QP's, then the active rows of G, then the active bounds.
  ConvexProblem active_problem_;
  KktSetup kkt_;
  std::size_t m_eq_;
};

}  // namespace tarsel::convex
