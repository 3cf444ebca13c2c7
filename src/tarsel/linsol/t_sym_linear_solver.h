#pragma once

#include <memory>
#include <span>
#include <vector>

#include "tarsel/common/types.h"
#include "tarsel/linsol/binary_kkt_dump.h"
#include "tarsel/linsol/sym_linear_solver_backend.h"
#include "tarsel/linsol/sym_scaling_method.h"

namespace tarsel {

class TripletConverter;

/// The front end for a symmetric matrix held as 1-based triplets: converts it to the layout of
/// its backend and optionally scales it.
class TSymLinearSolver {
 public:
  /// With `linear_scaling_on_demand`, the scaling method waits for the first `increase_quality`.
  explicit TSymLinearSolver(std::unique_ptr<SymLinearSolverBackend> backend,
                            std::unique_ptr<SymScalingMethod> scaling_method = nullptr,
                            bool linear_scaling_on_demand = false);
  TSymLinearSolver(TSymLinearSolver&&) noexcept;
  TSymLinearSolver& operator=(TSymLinearSolver&&) noexcept;
  ~TSymLinearSolver();

  /// Replaces the pattern. `irn` and `jcn` have equal lengths.
  SymSolverStatus initialize_structure(Index dim, std::vector<Index> irn, std::vector<Index> jcn);

  /// As `SymLinearSolverBackend::multi_solve` for `values` in triplet order, except that it never
  /// answers `CallAgain`.
  SymSolverStatus multi_solve(std::span<const double> values, bool new_matrix, Index nrhs,
                              std::span<double> rhs, bool check_neg_evals, Index expected_neg);

  /// Switches waiting scaling on, so that the next solve factors anew; otherwise asks the backend.
  bool increase_quality();

  [[nodiscard]] const SymLinearSolverBackend& backend() const { return *backend_; }
  [[nodiscard]] Index dim() const { return dim_; }
  [[nodiscard]] std::span<const Index> airn() const { return airn_; }
  [[nodiscard]] std::span<const Index> ajcn() const { return ajcn_; }

 private:
  [[nodiscard]] std::span<const Index> backend_ia() const;
  [[nodiscard]] std::span<const Index> backend_ja() const;
  void compute_scaling_factors(std::span<const double> values);
  void load_values(std::span<const double> values);
  void scale_columns(std::span<double> columns) const;

  std::unique_ptr<SymLinearSolverBackend> backend_;
  std::unique_ptr<SymScalingMethod> scaling_method_;
  std::unique_ptr<TripletConverter> converter_;  ///< Null if the backend takes triplets.
  BinaryKktDump dump_;
  Index dim_ = 0;
  std::vector<Index> airn_;
  std::vector<Index> ajcn_;
  std::vector<double> scaling_factors_;
  std::vector<double> scaled_values_;
  bool use_scaling_;
  bool just_switched_on_scaling_ = false;
};

}  // namespace tarsel
