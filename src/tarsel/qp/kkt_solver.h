#pragma once

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "tarsel/linsol/kkt_triplet.h"
#include "tarsel/linsol/sym_linear_solver_backend.h"
#include "tarsel/qp/error.h"
#include "tarsel/qp/options.h"

namespace tarsel::qp {

OrQpError<void> check_finite_solution(std::span<const double> solution);

/// A linear-solver backend and the KKT factor that it holds. One object may serve many solves,
/// one at a time, so that the backend's analysis carries over.
class QpKktSolver {
 public:
  explicit QpKktSolver(std::unique_ptr<SymLinearSolverBackend> backend);

  /// Factors `kkt`, which must have `expected_neg` negative eigenvalues and no zero one, and
  /// overwrites `rhs` with the solution.
  OrQpError<void> factorize_and_solve(const KktTriplet& kkt, std::span<double> rhs,
                                      Index expected_neg);

  /// Solves with the factor of the last call above or below, which must have succeeded.
  OrQpError<void> resolve(std::span<double> rhs);

  /// Solves with `kkt`, adding the first of the shifts δ = 0, δ₀, δ₀·factor, … to its leading
  /// block of order n that gives the expected inertia. Answers δ, which is positive only if H is
  /// not positive definite on the null space of the constraints. The same matrix twice in a row
  /// is factored once.
  OrQpError<double> solve_with_inertia_control(KktTriplet kkt, std::span<double> rhs,
                                               Index expected_neg, Index n,
                                               const ActiveSetQpOptions& options);

  [[nodiscard]] SymLinearSolverBackend& backend() { return *backend_; }

 private:
  /// What inertia control was given, and the shift that it found.
  struct Controlled {
    KktTriplet unshifted;
    Index expected_neg;
    double shift;
  };

  /// Improves the `solution` of the factored system by one step of iterative refinement.
  OrQpError<void> refine(const KktTriplet& kkt, Index n, double shift, std::vector<double> rhs,
                         std::span<double> solution);
  OrQpError<double> search_shift(const KktTriplet& kkt, const std::vector<double>& rhs,
                                 std::span<double> solution, Index expected_neg, Index n,
                                 const ActiveSetQpOptions& options);

  std::unique_ptr<SymLinearSolverBackend> backend_;
  std::vector<Index> cached_irn_;
  std::vector<Index> cached_jcn_;
  std::optional<Index> factored_dim_;     ///< Absent while there is no factor.
  std::optional<Controlled> controlled_;  ///< Present while the factor is the one that it led to.
};

}  // namespace tarsel::qp
