#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>

#include "orvex/numeric/factor_summary.h"
#include "orvex/numeric/ldlt_settings.h"
#include "orvex/sparse/csc_matrix.h"
#include "orvex/sparse/factor_status.h"

namespace orvex {

/// Factors a sequence of sparse symmetric indefinite matrices as P·S·A·S·Pᵀ = L·D·Lᵀ, reports their
/// inertia and solves with the last factor.
///
/// The analysis of a pattern is kept for as long as the pattern stays the same, and so is all
/// storage: once warm, neither fronts nor solves allocate anything. One thread uses a solver at a
/// time. The results do not depend on the number of threads or on the instruction set.
class LdltSolver {
 public:
  explicit LdltSolver(LdltSettings settings = {});
  LdltSolver(LdltSolver&&) noexcept;
  LdltSolver& operator=(LdltSolver&&) noexcept;
  ~LdltSolver();

  /// Every status but `FatalError` leaves a factor. A matrix with a non-finite value is refused
  /// and changes nothing. Where the summary counts forced pivots, the inertia and the solutions
  /// may be wrong.
  FactorStatus factor(const CscMatrix& matrix, std::optional<Inertia> expected = std::nullopt);

  /// Forgets the factor but keeps the analysis.
  void discard_factor();

  /// Whether the solves after the next factorizations go without refinement
  /// (`LdltSettings::unrefined_solves`).
  void expect_unrefined_solves(bool unrefined);

  /// These describe the current factor, in constant time; they are absent when there is none.
  [[nodiscard]] std::optional<FactorSummary> factor_summary() const;
  [[nodiscard]] std::optional<Inertia> inertia() const;
  [[nodiscard]] std::optional<PivotExtremes> pivot_extremes() const;  ///< Also absent for n = 0.
  [[nodiscard]] std::optional<double> min_pivot() const;

  /// A copy of the current L, or nothing without a factor.
  [[nodiscard]] std::optional<FactorTriplets> export_factor(bool include_values) const;

  /// The solves overwrite `rhs`, which holds `nrhs` columns of length n, with the solution. On
  /// `NoFactor` or `DimensionMismatch` they leave it untouched. A zero pivot is skipped.
  [[nodiscard]] Result<void> solve(std::span<double> rhs);
  [[nodiscard]] Result<void> solve_many(std::span<double> rhs, std::size_t nrhs);

  /// The same, with iterative refinement against `matrix`.
  [[nodiscard]] Result<void> solve_refined(const CscMatrix& matrix, std::span<double> rhs);
  [[nodiscard]] Result<void> solve_many_refined(const CscMatrix& matrix, std::span<double> rhs,
                                                std::size_t nrhs);

 private:
  class State;
  std::unique_ptr<State> state_;
};

}  // namespace orvex
