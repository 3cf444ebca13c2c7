/*
 * Assembles the objects of one interior-point run from an options structure. Small factories each
 * pick an implementation by one option and hand it the matching group of settings. The
 * augmented-system solver is built first, around a backend from the caller's factory, and then
 * passes into the primal-dual solver, to which the search direction calculation refers. The
 * Hessian option steers both the updater and the augmented-system solver, so the two steps need
 * the same options.
 */
#include "tarsel/algorithm/algorithm_builder.h"

#include <utility>

#include "tarsel/algorithm/hessian/exact_hessian_updater.h"
#include "tarsel/algorithm/line_search/filter_ls_acceptor.h"
#include "tarsel/algorithm/line_search/penalty_ls_acceptor.h"
#include "tarsel/kkt/low_rank_aug_system_solver.h"
#include "tarsel/kkt/std_aug_system_solver.h"
#include "tarsel/linsol/ruiz_scaling.h"
#include "tarsel/observability/log.h"

namespace tarsel {
namespace {

std::unique_ptr<SymScalingMethod> make_scaling_method(LinearSystemScaling scaling) {
  if (scaling == LinearSystemScaling::Ruiz) return std::make_unique<RuizScaling>();
  if (scaling == LinearSystemScaling::Mc19) {
    log::warn(log::kAlgorithm,
              "tarsel: linear_system_scaling=mc19 not yet implemented; using no scaling");
  }
  // A null method stands for no scaling.
  return nullptr;
}

std::unique_ptr<MuUpdate> make_mu_update(const AlgorithmOptions& options) {
  if (options.mu_strategy == MuStrategy::Adaptive) {
    return std::make_unique<AdaptiveMuUpdate>(options.adaptive_mu);
  }
  return std::make_unique<MonotoneMuUpdate>(options.monotone_mu);
}

// Both groups of settings are filled when options are read; just the one chosen here takes effect.
std::unique_ptr<IterateInitializer> make_initializer(const AlgorithmOptions& options) {
  if (options.warm_start_init_point) {
    return std::make_unique<WarmStartIterateInitializer>(options.warm_start);
  }
  return std::make_unique<DefaultIterateInitializer>(options.cold_start);
}

std::unique_ptr<HessianUpdater> make_hessian_updater(const AlgorithmOptions& options) {
  if (options.hessian_approximation == HessianApproximation::LimitedMemory) {
    return std::make_unique<LimMemQuasiNewtonUpdater>(options.limited_memory);
  }
  return std::make_unique<ExactHessianUpdater>();
}

std::unique_ptr<BacktrackingLSAcceptor> make_acceptor(LineSearchMethod method) {
  if (method == LineSearchMethod::Filter) return std::make_unique<FilterLSAcceptor>();
  // Both CgPenalty and Penalty end here.
  return std::make_unique<PenaltyLSAcceptor>();
}

}  // namespace

std::unique_ptr<AugSystemSolver> AlgorithmBuilder::build_aug_solver(
    const AlgorithmOptions& options, const LinearSolverFactory& factory) {
  auto solver = std::make_unique<StdAugSystemSolver>(
      TSymLinearSolver(factory(), make_scaling_method(options.linear_system_scaling),
                       options.linear_scaling_on_demand));
  // An exact Hessian needs just the standard solver. Otherwise the low-rank solver takes ownership
  // of it and wraps it, to go with the quasi-Newton updater that make_hessian_updater picks for
  // LimitedMemory.
  if (options.hessian_approximation == HessianApproximation::Exact) return solver;
  return std::make_unique<LowRankAugSystemSolver>(std::move(solver));
}

// Does not check that the given solver suits options.hessian_approximation; a caller who supplies
// one has to match them.
AlgorithmStrategies AlgorithmBuilder::build(const AlgorithmOptions& options,
                                            std::unique_ptr<AugSystemSolver> aug_solver) {
  auto pd_solver = std::make_unique<PdFullSpaceSolver>(std::move(aug_solver));
  // Takes a reference to the solver, so it must be created before pd_solver is moved from. The
  // move into the result hands over the pointer and leaves the object where it is, so the
  // reference stays valid.
  auto search_dir_calc = std::make_unique<PdSearchDirCalc>(*pd_solver, options.mehrotra_algorithm);
  return {
      .mu_update = make_mu_update(options),
      .conv_check = std::make_unique<OptErrorConvCheck>(options.convergence),
      .iterate_initializer = make_initializer(options),
      .hessian_updater = make_hessian_updater(options),
      .iteration_output = std::make_unique<OrigIterationOutput>(options.output),
      .pd_solver = std::move(pd_solver),
      .search_dir_calc = std::move(search_dir_calc),
      .line_search{options.line_search, make_acceptor(options.line_search_method)},
  };
}

}  // namespace tarsel
