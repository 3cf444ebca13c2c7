#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "tarsel/algorithm/init/least_square_multipliers.h"
#include "tarsel/algorithm/restoration_phase.h"
#include "tarsel/restoration/resto_inner_solver.h"

namespace tarsel {

/// Restores by minimizing the 1-norm of the constraint violation in an interior-point run of its
/// own, and gives the point that this finds multipliers with which the outer run can go on.
class MinC1NrmRestorationPhase final : public RestorationPhase {
 public:
  /// `options` are those of the outer run. Each restoration takes one backend from `backends`.
  MinC1NrmRestorationPhase(const AlgorithmOptions& options, LinearSolverFactory backends,
                           const RestoSettings& settings = {});

  [[nodiscard]] RestorationOutcome perform_restoration(VozizData& data,
                                                       const VozizCalculatedQuantities& cq,
                                                       VozizNlp& nlp,
                                                       AugSystemSolver& aug_solver) override;

  /// The number at which the last inner run ended, or 0 if it failed.
  [[nodiscard]] int iteration_count() const override { return iteration_count_; }

  void set_outer_filter(std::optional<OuterFilter> filter) override {
    outer_filter_ = std::move(filter);
  }
  void set_debugger(SolverDebugger* debugger) override { debugger_ = debugger; }
  void set_print_iterations(bool print) override { print_iterations_ = print; }

 private:
  void restore_bound_multipliers(VozizData& data, const VozizCalculatedQuantities& cq) const;
  void restore_constraint_multipliers(VozizData& data, const VozizCalculatedQuantities& cq,
                                      AugSystemSolver& aug_solver);

  RestoSettings settings_;
  RestoInnerSolver inner_solver_;
  LeastSquareMultipliers eq_mult_calculator_;
  std::optional<OuterFilter> outer_filter_;
  SolverDebugger* debugger_ = nullptr;
  bool print_iterations_ = true;
  int iteration_count_ = 0;
};

/// The restoration phase of one solve.
[[nodiscard]] std::unique_ptr<RestorationPhase> make_restoration_phase(
    const AlgorithmOptions& options, LinearSolverFactory backends);

}  // namespace tarsel
