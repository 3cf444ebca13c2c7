/*
 * Solves the restoration problem by running a second `VozizAlgorithm` inside the outer one. A run
 * gets a new state numbered on from the outer one, a problem wrapped around the original, and
 * strategies of which several are replaced by restoration versions. The problem, the calculated
 * quantities and the algorithm all refer to that one state, so a μ set during the run also reaches
 * the objective. At the end the solver status and the original violation are turned into an
 * outcome for the outer run, whose own state is only read.
 */
#include "tarsel/restoration/resto_inner_solver.h"

#include <memory>

#include "tarsel/algorithm/voziz_algorithm.h"
#include "tarsel/restoration/aug_resto_system_solver.h"
#include "tarsel/restoration/local_infeasibility.h"
#include "tarsel/restoration/orig_residuals.h"
#include "tarsel/restoration/resto_convergence_check.h"
#include "tarsel/restoration/resto_hessian.h"
#include "tarsel/restoration/resto_iterate_initializer.h"
#include "tarsel/restoration/resto_iteration_output.h"
#include "tarsel/restoration/resto_restoration_phase.h"
#include "tarsel/restoration/resto_voziz_nlp.h"

namespace tarsel {
namespace {

// Inequalities do not count: three variables with three equalities are square whatever `n_d` is.
bool is_square(const VozizNlp& nlp) { return nlp.n_x() == nlp.n_c(); }

/// The oracle, the globalization and the pace of the outer run, with defaults for the fine points.
AdaptiveMuUpdate::Settings inherited(const AdaptiveMuUpdate::Settings& outer) {
  // Fields not copied here keep their defaults. `inner_options` sets `mu_min` afterwards, since
  // the inner run needs a larger one.
  AdaptiveMuUpdate::Settings inner;
  inner.mu_init = outer.mu_init;
  inner.mu_max_fact = outer.mu_max_fact;
  inner.mu_oracle = outer.mu_oracle;
  inner.quality_function.sigma_max = outer.quality_function.sigma_max;
  inner.quality_function.sigma_min = outer.quality_function.sigma_min;
  inner.globalization.kind = outer.globalization.kind;
  inner.barrier_tol_factor = outer.barrier_tol_factor;
  inner.mu_linear_decrease_factor = outer.mu_linear_decrease_factor;
  inner.mu_superlinear_decrease_power = outer.mu_superlinear_decrease_power;
  return inner;
}

/// The state of a run whose first row follows on from the failed step of the outer one.
VozizData continuing(const VozizData& outer) {
  VozizData data;
  // If the outer run stopped in iteration 12, the first inner row is number 13.
  data.iter_count = outer.iter_count + 1;
  data.alpha_primal = outer.alpha_primal;
  data.alpha_dual = outer.alpha_dual;
  data.regularization = outer.regularization;
  data.alpha_char = outer.alpha_char;
  data.ls_trials = outer.ls_trials;
  return data;
}

RestorationOutcome outcome_of(const InnerRunEnd& end) {
  // The time limits come first, so that running out of time is reported as such wherever the
  // iterate stands.
  if (end.status == SolverReturn::CpuTimeExceeded) return RestorationOutcome::CpuTimeExceeded;
  if (end.status == SolverReturn::WallTimeExceeded) return RestorationOutcome::WallTimeExceeded;
  // This has to precede the test for success: a run can converge on the restoration problem and
  // still end where the original constraints are violated.
  if (is_locally_infeasible(end)) return RestorationOutcome::LocallyInfeasible;
  const bool succeeded = end.status == SolverReturn::Success ||
                         end.status == SolverReturn::StopAtAcceptablePoint ||
                         end.status == SolverReturn::FeasiblePointFound;
  // Any status not listed above counts as a failure.
  return succeeded ? RestorationOutcome::Restored : RestorationOutcome::Failed;
}

}  // namespace

RestoResult RestoInnerSolver::solve(const VozizData& outer,
                                    const VozizCalculatedQuantities& outer_cq,
                                    std::optional<OuterFilter> outer_filter, bool print_iterations,
                                    SolverDebugger* debugger) const {
  VozizNlp& orig_nlp = outer_cq.nlp();
  VozizData data = continuing(outer);
  const int first_iter = data.iter_count;
  // Keeps a reference to `data` for μ, so `data` has to be declared before it. The outer x serves
  // as the reference point of the proximity term.
  RestoVozizNlp nlp(orig_nlp, outer_cq.require_curr().x, data, settings_);
  const VozizCalculatedQuantities cq(data, nlp);
  AlgorithmStrategies strategies = build_strategies(outer, outer_cq, std::move(outer_filter));
  // Stands in for a restoration phase within the inner run, so that a stuck inner run does not
  // start yet another nested one.
  RestoRestorationPhase elastic_reset(orig_nlp, settings_.rho);

  VozizAlgorithm algorithm(data, cq, strategies,
                           {.restoration_phase = &elastic_reset,
                            .debugger = debugger,
                            .print_iterations = print_iterations});
  const SolverReturn status = algorithm.optimize();

  const IteratesVector& last = cq.require_curr();
  // The iteration number continues the outer count, so the run's own length is a difference: from
  // 13 to 20 makes 7. The tolerance is that of the outer run, while the error is that of the
  // restoration problem.
  const InnerRunEnd end{.status = status,
                        .iter = data.iter_count,
                        .own_iterations = data.iter_count - first_iter,
                        .inner_kkt_err = cq.curr_nlp_error(),
                        .orig_inf_pr = OrigResiduals::at(last, orig_nlp).violation(),
                        .outer_tol = outer.tol,
                        .square = is_square(orig_nlp)};
  // The elastic slacks are dropped here. `s` needs no cutting, as the restoration problem adds
  // elastics to x only.
  return {
      .outcome = outcome_of(end), .x = shared_orig_block(last.x), .s = last.s, .iter = end.iter};
}

AlgorithmOptions RestoInnerSolver::inner_options() const {
  AlgorithmOptions inner = options_;
  // Replaces the whole group, so its other fields return to their defaults. With a factor of 100,
  // an outer `mu_min` of 1e-11 becomes 1e-9.
  inner.monotone_mu = {.mu_min = settings_.mu_min_factor * options_.monotone_mu.mu_min,
                       .keep_mu_once = true};
  inner.adaptive_mu = inherited(options_.adaptive_mu);
  // Must follow the assignment above, which would overwrite it.
  inner.adaptive_mu.mu_min = settings_.mu_min_factor * options_.adaptive_mu.mu_min;
  // The outer iteration limit does not apply within the run.
  inner.convergence.max_iter = settings_.max_iter;
  return inner;
}

AlgorithmStrategies RestoInnerSolver::build_strategies(
    const VozizData& outer, const VozizCalculatedQuantities& outer_cq,
    std::optional<OuterFilter> outer_filter) const {
  VozizNlp& orig_nlp = outer_cq.nlp();
  const AlgorithmOptions options = inner_options();
  // To solve a square problem is to find a feasible point, so its restoration runs to the end.
  RestoConvergenceCheck::Goal goal{.orig_curr_inf_pr = outer_cq.curr_primal_infeasibility(),
                                   .kappa_resto = is_square(orig_nlp) ? 0.0 : settings_.kappa_resto,
                                   .outer_filter = std::move(outer_filter)};

  // The restoration solver wraps an ordinary one built from the same options, and the builder then
  // receives it in place of its own.
  AlgorithmStrategies strategies =
      AlgorithmBuilder::build(options, std::make_unique<AugRestoSystemSolver>(
                                           AlgorithmBuilder::build_aug_solver(options, backends_)));
  strategies.conv_check = std::make_unique<RestoConvergenceCheck>(options.convergence, orig_nlp,
                                                                  std::move(goal), outer.timing);
  strategies.iterate_initializer =
      std::make_unique<RestoIterateInitializer>(outer_cq, outer.mu, settings_.rho);
  // The updater chosen by the builder is moved into the wrapper before the wrapper takes its slot,
  // so the kind of approximation stays the same.
  strategies.hessian_updater =
      std::make_unique<RestoHessianUpdater>(std::move(strategies.hessian_updater));
  strategies.iteration_output = std::make_unique<RestoIterationOutput>(orig_nlp);
  strategies.line_search.acceptor().set_theta_max_fact(settings_.theta_max_fact);
  return strategies;
}

}  // namespace tarsel
