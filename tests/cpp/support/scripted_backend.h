/*
 * Wraps a working linear solver so that its caller can be driven into chosen situations. Calls are
 * recorded in a shared `BackendScript`, then either answered from it or passed on to the wrapped
 * solver, whose results the script may still alter. The script is held by reference, so changes
 * made to it between calls take effect at once.
 */
#pragma once

#include <algorithm>
#include <deque>
#include <memory>
#include <span>
#include <vector>

#include "tarsel/linsol/orvex_sym_solver.h"

namespace tarsel::testing {

/// What a `ScriptedBackend` is to do, and what it has seen.
struct BackendScript {
  /// The answers to the next factorizations, given without factoring; `Success` lets one through.
  std::deque<SymSolverStatus> answers;
  // Replaces only the count that is reported; the check inside `multi_solve` still uses the real
  // solver's own.
  std::optional<Index> reported_neg_evals;
  double solution_factor = 1.0;  ///< Spoils every solution.
  bool can_increase_quality = false;
  MatrixFormat format = MatrixFormat::TripletFormat;  ///< Only triplets can be factored.

  int structures = 0;
  int factorizations = 0;
  int back_solves = 0;
  std::vector<Index> ia;
  std::vector<Index> ja;
  std::vector<double> values;  ///< Of the last factorization.
};

/// The real backend, watched and overruled by a script that outlives it.
class ScriptedBackend final : public SymLinearSolverBackend {
 public:
  explicit ScriptedBackend(BackendScript& script) : script_(script) {}

  SymSolverStatus initialize_structure(Index dim, Index nnz, std::span<const Index> ia,
                                       std::span<const Index> ja) override {
    ++script_.structures;
    script_.ia.assign(ia.begin(), ia.end());
    script_.ja.assign(ja.begin(), ja.end());
    // In another format `ia` need not hold one row per entry, so `ja` serves for both. The real
    // solver then sees only diagonal positions, not the caller's matrix.
    return real_.initialize_structure(dim, nnz, matrix_format() == real_.matrix_format() ? ia : ja,
                                      ja);
  }

  SymSolverStatus multi_solve(bool new_matrix, std::span<const Index> ia, std::span<const Index> ja,
                              Index nrhs, std::span<double> rhs, bool check_neg_evals,
                              Index expected_neg) override {
    ++(new_matrix ? script_.factorizations : script_.back_solves);
    // Taken before a scripted failure wipes the values or the real solver works on them.
    if (new_matrix) script_.values.assign(values_mut().begin(), values_mut().end());
    if (new_matrix && !script_.answers.empty()) {
      const SymSolverStatus answer = script_.answers.front();
      script_.answers.pop_front();
      // With the answers {Success, FatalError} the first matrix is factored, the second fails with
      // `rhs` untouched, and the third is factored again.
      if (answer != SymSolverStatus::Success) {
        std::ranges::fill(values_mut(), 0.0);  // The caller has to load them again.
        return answer;
      }
    }
    const SymSolverStatus status =
        real_.multi_solve(new_matrix, ia, ja, nrhs, rhs, check_neg_evals, expected_neg);
    // Applies to back solves as well. A factor of 0.5 turns an exact solution into one whose
    // residual is half the right-hand side.
    for (double& entry : rhs) entry *= script_.solution_factor;
    return status;
  }

  std::span<double> values_mut() override { return real_.values_mut(); }
  Index number_of_neg_evals() const override {
    return script_.reported_neg_evals.value_or(real_.number_of_neg_evals());
  }
  bool increase_quality() override { return script_.can_increase_quality; }
  bool provides_inertia() const override { return true; }
  MatrixFormat matrix_format() const override { return script_.format; }
  bool provides_degeneracy_detection() const override { return false; }
  SymSolverStatus determine_dependent_rows(Index, Index, std::span<const Index>,
                                           std::span<const Index>, std::span<const double>,
                                           std::vector<Index>&) override {
    return SymSolverStatus::FatalError;
  }
  std::optional<FactorExport> export_factor(bool include_values) const override {
    return real_.export_factor(include_values);
  }

 private:
  BackendScript& script_;
  OrvexSymSolver real_{OrvexConfig{}};
};

}  // namespace tarsel::testing
