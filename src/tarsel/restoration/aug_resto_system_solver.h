#pragma once

#include <memory>
#include <optional>

#include "base/function_ref.h"
#include "tarsel/kkt/aug_system_solver.h"
#include "tarsel/linalg/triplet.h"
#include "tarsel/restoration/resto_blocks.h"

namespace tarsel {

/// Solves the augmented systems of a `RestoVozizNlp` at the size of the original problem.
///
/// With N = (Σ_n + δx)⁻¹ and P = (Σ_p + δx)⁻¹, the rows of the elastic slacks of a group of
/// constraints give Δn = N·(r_n − Δy) and Δp = P·(r_p + Δy). That turns the group's own rows into
///
///     J·Δx − (N + P + D + δ)·Δy = r − N·r_n + P·r_p,
///
/// which go to the wrapped solver. N and P are positive, so the negative eigenvalues are the same.
/// The first system fixes the structure of all later ones.
class AugRestoSystemSolver final : public AugSystemSolver {
 public:
  explicit AugRestoSystemSolver(std::unique_ptr<AugSystemSolver> orig_aug_solver);

  [[nodiscard]] bool provides_inertia() const override { return wrapped_->provides_inertia(); }
  [[nodiscard]] Index number_of_neg_evals() const override {
    return wrapped_->number_of_neg_evals();
  }
  bool increase_quality() override;
  [[nodiscard]] SymSolverStatus last_status() const override { return wrapped_->last_status(); }

  SymSolverStatus solve(const AugSystem& system, const AugRhs& rhs, const AugSolution& sol,
                        bool check_neg_evals, Index num_neg_evals_expected) override;
  SymSolverStatus resolve(const AugSystem& system, const AugRhs& rhs,
                          const AugSolution& sol) override;

 private:
  /// The rows of c or of d once their elastic slacks are eliminated.
  struct ReducedRows {
    ReducedRows(ElasticPair pair, const Matrix& resto_jacobian, Index n_orig);

    void reduce_matrix(const AugSystem& system, const Matrix& resto_jacobian, const Vector* d);
    void reduce_rhs(const Vector& rhs_x, const Vector& rhs_rows);
    void recover_elastics(const Vector& rhs_x, const Vector& sol_y, Vector& sol_x) const;

    ElasticPair elastics;
    GenTMatrix jacobian;  ///< The columns of the original variables.
    DenseVector inverse_n;
    DenseVector inverse_p;
    DenseVector diagonal;
    DenseVector rhs;
  };

  using WrappedSolve =
      base::FunctionRef<SymSolverStatus(const AugSystem&, const AugRhs&, const AugSolution&)>;

  void reduce_matrix(const AugSystem& system);
  void reduce_hessian(const SymMatrix& w, Index n_orig);
  [[nodiscard]] AugSystem reduced_system(const AugSystem& system) const;
  SymSolverStatus solve_reduced(const AugSystem& system, const AugRhs& rhs, const AugSolution& sol,
                                WrappedSolve wrapped_solve);
  void trace_system(const AugSystem& system) const;
  void trace_solution(const AugSystem& system, const AugRhs& rhs, const AugSolution& sol) const;

  std::unique_ptr<AugSystemSolver> wrapped_;
  bool trace_;
  std::optional<ReducedRows> c_;
  std::optional<ReducedRows> d_;
  std::optional<SymTMatrix> exact_w_;
  SharedSymMatrix low_rank_w_;  ///< Null while the Hessian is the exact one.
  bool factored_ = false;       ///< The wrapped solver holds a factor of the reduced matrix.
};

}  // namespace tarsel
