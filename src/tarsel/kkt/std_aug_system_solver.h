#pragma once

#include <optional>
#include <span>
#include <vector>

#include "tarsel/kkt/aug_system_layout.h"
#include "tarsel/kkt/aug_system_solver.h"
#include "tarsel/kkt/kkt_json_dump.h"
#include "tarsel/linsol/t_sym_linear_solver.h"

namespace tarsel {

/// Assembles the whole augmented system as one sparse matrix and factors it. The pattern is
/// announced to the linear solver only when it changes; `AugSystemLayout` says what it accepts.
class StdAugSystemSolver final : public AugSystemSolver {
 public:
  explicit StdAugSystemSolver(TSymLinearSolver tsym);

  [[nodiscard]] bool provides_inertia() const override;
  [[nodiscard]] Index number_of_neg_evals() const override { return num_neg_evals_; }
  [[nodiscard]] Index dim() const override { return tsym_.dim(); }
  [[nodiscard]] std::optional<KktTriplet> kkt_triplet_snapshot() const override;
  [[nodiscard]] std::optional<FactorExport> export_factor(bool include_values) const override;
  bool increase_quality() override;
  [[nodiscard]] SymSolverStatus last_status() const override { return last_status_; }
  void set_timing(TimingStatistics& timing) override { timing_ = &timing; }
  void set_diagnostics(DumpContext& diagnostics) override { dump_.set_diagnostics(diagnostics); }

  SymSolverStatus solve(const AugSystem& system, const AugRhs& rhs, const AugSolution& sol,
                        bool check_neg_evals, Index num_neg_evals_expected) override;
  SymSolverStatus resolve(const AugSystem& system, const AugRhs& rhs,
                          const AugSolution& sol) override;
  std::optional<SymSolverStatus> multi_solve_flat(const AugSystem& system, std::span<double> rhs,
                                                  std::size_t nrhs) override;

 private:
  SymSolverStatus pin_structure(const AugSystem& system);
  void factor_and_solve(bool check_neg_evals, Index num_neg_evals_expected);
  void back_solve(std::span<double> rhs, Index nrhs);

  TSymLinearSolver tsym_;
  std::optional<AugSystemLayout> layout_;  ///< Present while `tsym_` holds its pattern.
  std::vector<double> vals_;
  std::vector<double> buffer_;  ///< The flat right-hand side, then the solution.
  Index num_neg_evals_ = 0;
  bool has_factor_ = false;  ///< An accepted factor of `vals_` exists.
  SymSolverStatus last_status_ = SymSolverStatus::FatalError;
  TimingStatistics* timing_ = nullptr;
  KktJsonDump dump_;
};

}  // namespace tarsel
