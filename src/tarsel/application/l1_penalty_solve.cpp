/*
 * Solves an elastic form of the problem in passes of rising ρ and presents the last pass as a
 * solution of the original problem. After each pass the solution goes back to the wrapper, whose
 * last() then supplies the slack sum that can end the loop and the largest multiplier that steers
 * the next ρ. The final x and multipliers also come from last(), while objective and constraints
 * are evaluated on the original problem.
 */
#include "tarsel/application/l1_penalty_solve.h"

#include <cmath>
#include <utility>

#include "base/extrema.h"
#include "tarsel/application/solve_run.h"
#include "tarsel/application/standard_solve.h"
#include "tarsel/common/option_reader.h"
#include "tarsel/l1penalty/l1_penalty_wrapper.h"
#include "tarsel/nlp/tnlp_queries.h"

namespace tarsel {
namespace {

struct Settings {
  double rho_init = 1.0;
  double rho_max = 1e6;
  double increase_factor = 8.0;
  double steering_factor = 10.0;
  // This one is not read from the options.
  double steering_offset = 1e-12;
  double slack_tol = 1e-6;
  int max_passes = 8;
};

Settings read_settings(const OptionReader& read) {
  Settings settings;
  read("l1_penalty_init", settings.rho_init);
  read("l1_penalty_max", settings.rho_max);
  read("l1_penalty_increase_factor", settings.increase_factor);
  read("l1_steering_factor", settings.steering_factor);
  read("l1_slack_tol", settings.slack_tol);
  read("l1_penalty_max_outer_iter", settings.max_passes);
  return settings;
}

/// The penalty is exact once ρ exceeds every multiplier, so ρ is steered well past them.
double next_rho(const L1PenaltyWrapper& elastic, const Settings& settings) {
  // With the defaults, ρ = 1 and a largest multiplier of 3 give candidates 8 and 30, so ρ becomes
  // 30; a multiplier of 0.5 gives 8 and about 5, so ρ becomes 8. The cap is applied last and wins
  // over both.
  const double grown = settings.increase_factor * elastic.rho();
  const double steered =
      settings.steering_factor * elastic.last().max_multiplier + settings.steering_offset;
  return base::min_ignoring_nan(base::max_ignoring_nan(grown, steered), settings.rho_max);
}

bool slacks_have_collapsed(const L1PenaltyWrapper& elastic, const Settings& settings) {
  const double sum = elastic.last().slack_sum;
  // A sum that is NaN or infinite counts as not collapsed.
  return std::isfinite(sum) && sum <= settings.slack_tol;
}

/// The last pass, which the wrapper has taken note of unless it was rejected.
SolveResult run_passes(VozizApplication& application,
                       const std::shared_ptr<L1PenaltyWrapper>& elastic, const Settings& settings) {
  for (int pass = 1;; ++pass) {
    SolveResult result = standard_solve(application, elastic);
    // This has to precede the test below, which reads the slack sum of this pass through last().
    if (result.solution) result.solution->hand_to(*elastic);
    if (!is_solved(result.status) || slacks_have_collapsed(*elastic, settings) ||
        elastic->rho() >= settings.rho_max || pass >= settings.max_passes) {
      return result;
    }
    // The pass is given up before the next one starts, so its run is not kept alive beside the new
    // one.
    discard(application, std::move(result));
    elastic->set_rho(next_rho(*elastic, settings));
  }
}

}  // namespace

std::optional<SolveResult> l1_penalty_solve(VozizApplication& application,
                                            const std::shared_ptr<TNLP>& problem) {
  const Settings settings = read_settings(OptionReader(application.options));
  const std::shared_ptr elastic = L1PenaltyWrapper::create(problem, settings.rho_init);
  if (!elastic || elastic->n_penalized() == 0) return std::nullopt;
  elastic->set_suppress_inner_finalize(true);

  SolveResult result = run_passes(application, elastic, settings);
  if (!result.solution) return result;
  // Each penalized equality brings two slacks, p and q, so three equalities add six variables.
  result.run->set_n_added_x(2 * elastic->n_penalized());
  SolverReturn ending = result.solution->ending;
  // The elastic problem was solved, but ρ or the passes ran out with slacks still open. The
  // equalities therefore do not hold, and the status has to say so.
  if (is_solved(result.status) && !slacks_have_collapsed(*elastic, settings)) {
    ending = SolverReturn::LocalInfeasibility;
    result.status = application_status(ending);
  }
  const L1PenaltyWrapper::LastSolution& last = elastic->last();
  result.solution = Solution{ending, last.x, last.z_l, last.z_u, last.lambda};
  Solution& solution = *result.solution;
  // The constraints are asked at the x of the objective that was just evaluated.
  solution.objective = problem->eval_f(solution.x, /*new_x=*/true).value_or(base::kNaN);
  solution.g = query_constraints(*problem, static_cast<Index>(solution.lambda.size()), solution.x,
                                 /*new_x=*/false);
  return result;
}

}  // namespace tarsel
