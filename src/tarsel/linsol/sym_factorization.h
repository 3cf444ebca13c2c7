#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/expected.h"
#include "tarsel/common/types.h"
#include "tarsel/linsol/t_sym_linear_solver.h"

namespace tarsel {

enum class SymFactorizationError : std::uint8_t { Singular, WrongInertia, BackendFailure };

/// A factored sparse symmetric indefinite matrix: build once, solve and refactor many times.
/// The inertia is never checked here; `backend` reports it.
class SymFactorization {
 public:
  using Result = base::Expected<void, SymFactorizationError>;

  /// Sets the pattern, given as 1-based triplets of one triangle, and factors `values`.
  static base::Expected<SymFactorization, SymFactorizationError> create(
      Index dim, std::vector<Index> airn, std::vector<Index> ajcn, std::vector<double> values,
      std::unique_ptr<SymLinearSolverBackend> backend);

  /// Factors the stored values.
  [[nodiscard]] Result factor();

  /// Factors new values on the same pattern, reusing its symbolic analysis.
  [[nodiscard]] Result refactor(std::span<const double> new_values);

  /// Overwrites `nrhs` right-hand sides, stored one after another, with their solutions.
  /// Meaningful only while `factored`.
  [[nodiscard]] Result solve(std::span<double> rhs, Index nrhs = 1);

  /// Whether the last factorization succeeded.
  [[nodiscard]] bool factored() const { return factored_; }
  [[nodiscard]] Index dim() const { return linear_solver_.dim(); }
  [[nodiscard]] std::span<const Index> airn() const { return linear_solver_.airn(); }
  [[nodiscard]] std::span<const Index> ajcn() const { return linear_solver_.ajcn(); }
  [[nodiscard]] std::span<const double> values() const { return values_; }
  [[nodiscard]] const SymLinearSolverBackend& backend() const { return linear_solver_.backend(); }

 private:
  SymFactorization(TSymLinearSolver linear_solver, std::vector<double> values);

  TSymLinearSolver linear_solver_;
  std::vector<double> values_;
  std::vector<double> zero_rhs_;
  bool factored_ = false;
};

}  // namespace tarsel
