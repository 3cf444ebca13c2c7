#pragma once

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "orvex/numeric/ldlt_solver.h"
#include "tarsel/linsol/orvex_config.h"
#include "tarsel/linsol/sym_linear_solver_backend.h"

namespace tarsel {

/// The backend over the sparse LDLᵀ solver orvex. It takes triplets.
class OrvexSymSolver final : public SymLinearSolverBackend {
 public:
  explicit OrvexSymSolver(const OrvexConfig& config = OrvexConfig::from_env());

  /// A solver that never factors in parallel, for callers that already run on pool workers.
  static std::unique_ptr<OrvexSymSolver> default_serial();

  /// Always succeeds; an index outside the matrix makes the next factorization a `FatalError`.
  SymSolverStatus initialize_structure(Index dim, Index nnz, std::span<const Index> irn,
                                       std::span<const Index> jcn) override;
  std::span<double> values_mut() override { return values_; }

  /// A factor rejected for its inertia or its pivots stays in place and can still be solved with.
  SymSolverStatus multi_solve(bool new_matrix, std::span<const Index> ia, std::span<const Index> ja,
                              Index nrhs, std::span<double> rhs, bool check_neg_evals,
                              Index expected_neg) override;
  [[nodiscard]] Index number_of_neg_evals() const override { return num_neg_; }
  bool increase_quality() override { return false; }
  [[nodiscard]] bool provides_inertia() const override { return true; }
  [[nodiscard]] MatrixFormat matrix_format() const override { return MatrixFormat::TripletFormat; }
  [[nodiscard]] bool provides_degeneracy_detection() const override { return true; }
  SymSolverStatus determine_dependent_rows(Index n_rows, Index n_cols, std::span<const Index> irn,
                                           std::span<const Index> jcn,
                                           std::span<const double> values,
                                           std::vector<Index>& deps) override;
  [[nodiscard]] std::optional<FactorExport> export_factor(bool include_values) const override;

 private:
  SymSolverStatus factor(bool check_neg_evals, Index expected_neg);
  void record_in_log_span(const orvex::FactorSummary& summary) const;
  [[nodiscard]] SymSolverStatus judge_factor(const orvex::Inertia& inertia, bool check_neg_evals,
                                             Index expected_neg) const;
  SymSolverStatus solve(Index nrhs, std::span<double> rhs);

  OrvexConfig config_;
  orvex::LdltSolver solver_;
  std::optional<orvex::CscMatrix> matrix_;  ///< Absent without a valid structure.
  std::vector<Index> positions_;            ///< The place of each triplet in `matrix_`.
  std::vector<double> values_;              ///< In triplet order.
  Index num_neg_ = 0;
};

}  // namespace tarsel
