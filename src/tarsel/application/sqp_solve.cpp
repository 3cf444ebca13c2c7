/*
 * Runs the active-set SQP driver on a user's problem and reports the outcome itself. The problem
 * is wrapped in an adapter and an NLP, a warm start is checked and renumbered, the driver
 * iterates, and its final iterate is carried back to the user's numbering. Statistics, working set
 * and solution go straight to the application and the problem, so unlike on the interior-point
 * path there is no separate result that could still be discarded.
 */
#include "tarsel/application/sqp_solve.h"

#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/environment.h"
#include "base/extrema.h"
#include "tarsel/application/solve_result.h"
#include "tarsel/linalg/blas1.h"
#include "tarsel/nlp/orig_voziz_nlp.h"
#include "tarsel/observability/log.h"
#include "tarsel/sqp/quasi_newton.h"
#include "tarsel/sqp/sqp_algorithm.h"

namespace tarsel {
namespace {

using sqp::SqpOutcome;
using sqp::SqpTermination;
using sqp::SqpWarmStart;

// Picks entries in the order of `positions`: {5, 6, 7} at {2, 0} gives {7, 5}. The positions are
// not checked, so the caller must know that `full` is long enough.
template <class T>
std::vector<T> gather(const std::vector<T>& full, std::span<const Index> positions) {
  std::vector<T> selected;
  selected.reserve(positions.size());
  for (const Index position : positions) selected.push_back(full[position]);
  return selected;
}

/// Carries iterates between the user's problem and the driver's, which has no fixed variables and
/// lists its equalities first.
class Renumbering {
 public:
  explicit Renumbering(const OrigVozizNlp& nlp)
      : nlp_(nlp),
        variables_(nlp.adapter().partition().reduced_to_full),
        rows_(nlp.adapter().partition().c_rows) {
    const std::vector<Index>& inequalities = nlp.adapter().partition().d_rows;
    // With equality rows {1, 3} and inequality rows {0, 2} the list becomes {1, 3, 0, 2}, so the
    // driver's row 0 is the user's row 1.
    rows_.insert(rows_.end(), inequalities.begin(), inequalities.end());
  }

  [[nodiscard]] SqpWarmStart for_driver(const SqpWarmStart& user) const {
    SqpWarmStart start{gather(user.x, variables_), gather(user.lambda_g, rows_),
                       gather(user.lambda_x, variables_)};
    // The driver's multipliers belong to the scaled objective, so both kinds take the same factor.
    // The point and the working set are only renumbered.
    blas1::scal(nlp_.multiplier_scale(), start.lambda_g);
    blas1::scal(nlp_.multiplier_scale(), start.lambda_x);
    if (user.working_set) {
      start.working_set = {gather(user.working_set->bounds, variables_),
                           gather(user.working_set->constraints, rows_)};
    }
    return start;
  }

  [[nodiscard]] qp::WorkingSet for_user(const qp::WorkingSet& held) const {
    // Variables that the driver does not have keep the status `Fixed`. The copied constraints give
    // the vector its length before the loop below puts them in the user's order.
    qp::WorkingSet user{std::vector(nlp_.n_full_x(), qp::ActiveStatus::Fixed), held.constraints};
    for (std::size_t j = 0; j < variables_.size(); ++j) user.bounds[variables_[j]] = held.bounds[j];
    for (std::size_t i = 0; i < rows_.size(); ++i) user.constraints[rows_[i]] = held.constraints[i];
    return user;
  }

  [[nodiscard]] Solution for_user(const SqpWarmStart& iterate, SolverReturn ending) const {
    // Cutting after n_c entries is right only because `rows_` lists the equalities first. `g` and
    // the objective stay at their defaults until `evaluate` is called.
    const std::span<const double> lambda = iterate.lambda_g;
    return {
        .ending = ending,
        .x = nlp_.lift_x_to_full(DenseVector(iterate.x)),
        .z_l = nlp_.finalize_solution_z_l(one_side(iterate.lambda_x, 1.0, nlp_.px_l())),
        .z_u = nlp_.finalize_solution_z_u(one_side(iterate.lambda_x, -1.0, nlp_.px_u())),
        .lambda = nlp_.finalize_solution_lambda(DenseVector(lambda.first(nlp_.n_c())),
                                                DenseVector(lambda.subspan(nlp_.n_c()))),
    };
  }

 private:
  /// max(sign·λ, 0) for the variables that have a bound on this side.
  static DenseVector one_side(const std::vector<double>& lambda_x, double sign,
                              const ExpansionMatrix& bounded) {
    std::vector<double> z = gather(lambda_x, bounded.expanded_pos());
    // The driver has one signed multiplier per variable: λ = -3 gives 0 on the lower side and 3 on
    // the upper.
    for (double& entry : z) entry = base::max_ignoring_nan(sign * entry, 0.0);
    return DenseVector(z);
  }

  const OrigVozizNlp& nlp_;
  // This is a view into the partition of `nlp_`, so the NLP must outlive the object. `rows_` is a
  // copy because it joins two lists.
  std::span<const Index> variables_;  ///< The user's number of each of the driver's.
  std::vector<Index> rows_;
};

std::pair<ApplicationStatus, SolverReturn> statuses_of(SqpTermination termination) {
  using Status = ApplicationStatus;
  switch (termination) {
    case SqpTermination::Converged:
      return {Status::SolveSucceeded, SolverReturn::Success};
    case SqpTermination::MaxIterations:
      return {Status::MaximumIterationsExceeded, SolverReturn::MaxiterExceeded};
    case SqpTermination::QpInfeasible:
      return {Status::InfeasibleProblemDetected, SolverReturn::LocalInfeasibility};
    case SqpTermination::LineSearchFailed:
      return {Status::SearchDirectionBecomesTooSmall, SolverReturn::ErrorInStepComputation};
    case SqpTermination::InvalidNumber:
      // Shares the return after the switch, which also catches a value that matches no case.
      break;
  }
  return {Status::InvalidNumberDetected, SolverReturn::InvalidNumberDetected};
}

void record(const SqpOutcome& outcome, double multiplier_scale, SolveStatistics& statistics) {
  const double dual_inf = outcome.residuals.dual_inf;
  // The absolute value keeps the measure from turning negative with the scale: 1e-6 at a scale of
  // -100 gives 1e-8.
  const double unscaled_dual_inf = dual_inf / std::abs(multiplier_scale);
  const double constr_viol = outcome.residuals.constr_viol;
  statistics.iter_count = outcome.iterations;
  statistics.scaled_obj_val = outcome.objective;
  statistics.final_dual_inf = dual_inf;
  statistics.final_constr_viol = constr_viol;
  // Complementarity is entered as zero, which leaves the KKT error as the larger of the other two
  // measures.
  statistics.final_compl = 0.0;
  statistics.final_kkt_error = base::max_carrying_nan(dual_inf, constr_viol);
  statistics.final_unscaled_dual_inf = unscaled_dual_inf;
  // Constraints are not scaled on this path, so both violations are the same number.
  statistics.final_unscaled_constr_viol = constr_viol;
  statistics.final_unscaled_compl = 0.0;
  statistics.final_unscaled_kkt_error = base::max_carrying_nan(unscaled_dual_inf, constr_viol);
}

ApplicationStatus report(VozizApplication& application, const OrigVozizNlp& nlp,
                         const SqpOutcome& outcome) {
  const Renumbering renumbering(nlp);
  const std::optional<qp::WorkingSet>& held = outcome.iterate.working_set;
  application.final_working_set = held ? std::optional(renumbering.for_user(*held)) : std::nullopt;
  record(outcome, nlp.multiplier_scale(), application.statistics);

  const auto [status, ending] = statuses_of(outcome.termination);
  TNLP& problem = nlp.adapter().tnlp();
  // A problem that no longer tells its sizes is not handed a solution, and its objective is then
  // the scaled one; the rest stands.
  application.statistics.obj_val = outcome.objective;
  if (problem.get_nlp_info()) {
    Solution solution = renumbering.for_user(outcome.iterate, ending);
    solution.evaluate(problem);
    application.statistics.obj_val = solution.objective;
    solution.hand_to(problem);
  }
  // Reads the error that `record` has stored. Only the returned status can change here, since the
  // solution was handed over with its `ending` already.
  return apply_kkt_fidelity_check(application.options, status,
                                  application.statistics.final_unscaled_kkt_error);
}

ApplicationStatus report(const sqp::SqpError& error) {
  if (base::environment_has("TARSEL_DBG_SQP")) {
    log::warn(log::kSqp, "[SQP] optimize_with_warm_start error: {}", sqp::to_string(error));
  }
  return ApplicationStatus::InternalError;
}

/// The `orvex_` options do not apply to the subproblems.
LinearSolverFactory backends_from_environment(const VozizApplication& application) {
  OrvexConfig config = OrvexConfig::from_env();
  // The flag can only switch threads off; without it the environment's choice stands. Factories
  // installed on the application are not consulted for the subproblems.
  if (application.serial_factorization) config.parallel = false;
  return make_orvex_factory(config);
}

ApplicationStatus solve(VozizApplication& application, OrigVozizNlp& nlp) {
  const auto options = sqp::SqpOptions::from_options_list(application.options);
  // The start is taken out even if it is then refused, so a later solve does not pick it up again.
  std::optional<SqpWarmStart> start = std::exchange(application.sqp_warm_start, std::nullopt);
  if (start) {
    // Sizes are compared in the user's numbering, and before `for_driver` uses that numbering to
    // index the vectors unchecked.
    if (auto fits = start->check_dims(nlp.n_full_x(), nlp.n_full_g()); !fits) {
      return report(fits.error());
    }
    start = Renumbering(nlp).for_driver(*start);
  }
  // Tested before the algorithm is built, so that a problem too large for the approximation ends
  // with a status. An exact Hessian skips the test.
  if (options.hessian != sqp::HessianKind::Exact && !sqp::QuasiNewton::can_hold(nlp.n_x())) {
    return ApplicationStatus::InsufficientMemory;
  }
  sqp::SqpNlpView view(nlp);
  sqp::SqpAlgorithm algorithm(options, backends_from_environment(application));
  const auto outcome = algorithm.optimize_with_warm_start(view, std::move(start));
  return outcome ? report(application, nlp, *outcome) : report(outcome.error());
}

}  // namespace

ApplicationStatus optimize_sqp(VozizApplication& application,
                               const std::shared_ptr<TNLP>& problem) {
  // The adapter gets its default partition rules here; the options that `standard_solve` reads for
  // them are not passed on.
  auto adapter = TNLPAdapter::create(problem);
  if (!adapter) return ApplicationStatus::InvalidProblemDefinition;
  const auto nlp = OrigVozizNlp::create(
      std::move(*adapter), application.options.user_number("obj_scaling_factor").value_or(1.0));
  if (!nlp) return ApplicationStatus::InternalError;
  return solve(application, **nlp);
}

}  // namespace tarsel
