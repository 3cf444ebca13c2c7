#pragma once

#include <memory>

#include "tarsel/algorithm/algorithm_options.h"
#include "tarsel/kkt/pd_full_space_solver.h"
#include "tarsel/kkt/pd_search_dir_calc.h"
#include "tarsel/linsol/linear_solver_factory.h"

namespace tarsel {

/// The interchangeable pieces of one interior-point run. Any of the first five may be replaced
/// before the run starts.
struct AlgorithmStrategies {
  std::unique_ptr<MuUpdate> mu_update;
  std::unique_ptr<ConvergenceCheck> conv_check;
  std::unique_ptr<IterateInitializer> iterate_initializer;
  std::unique_ptr<HessianUpdater> hessian_updater;
  std::unique_ptr<IterationOutput> iteration_output;
  std::unique_ptr<PdFullSpaceSolver> pd_solver;
  std::unique_ptr<PdSearchDirCalc> search_dir_calc;  ///< Refers to `pd_solver`.
  BacktrackingLineSearch line_search;
};

/// Turns options into strategies.
struct AlgorithmBuilder {
  /// The solver of augmented systems, over one new backend from `factory`.
  [[nodiscard]] static std::unique_ptr<AugSystemSolver> build_aug_solver(
      const AlgorithmOptions& options, const LinearSolverFactory& factory);

  [[nodiscard]] static AlgorithmStrategies build(const AlgorithmOptions& options,
                                                 std::unique_ptr<AugSystemSolver> aug_solver);

  [[nodiscard]] static AlgorithmStrategies build(const AlgorithmOptions& options,
                                                 const LinearSolverFactory& factory) {
    return build(options, build_aug_solver(options, factory));
  }
};

}  // namespace tarsel
