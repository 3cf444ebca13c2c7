/*
 * Carries a finished solve to its end: it evaluates the solution, hands it to the problem and
 * settles the status. A result that counts goes through publish and one that is dropped goes
 * through discard; both can print the timing report, but only if there is a solution. In publish
 * the statistics are in place before the convergence hook runs, and the hook runs before the
 * problem receives the solution.
 */
#include "tarsel/application/solve_result.h"

#include <string>
#include <utility>

#include "base/extrema.h"
#include "base/number_text.h"
#include "tarsel/common/timing_statistics.h"
#include "tarsel/nlp/tnlp_queries.h"

namespace tarsel {
namespace {

constexpr int kTimingJournalLevel = 3;
constexpr int kTimingJournalCategory = 13;

void print_timing_report(const VozizApplication& application) {
  if (!timing_report_wanted(application.options)) return;
  const std::string report = timing_statistics_report(*application.timing);
  base::write_output(report);
  application.journalist.print(kTimingJournalLevel, kTimingJournalCategory, report);
}

}  // namespace

// x and lambda must be filled in first, as the size of lambda tells how many constraints to ask
// for. An objective that cannot be evaluated becomes NaN.
void Solution::evaluate(TNLP& problem) {
  g = query_constraints(problem, static_cast<Index>(lambda.size()), x, /*new_x=*/true);
  objective = problem.eval_f(x, /*new_x=*/true).value_or(base::kNaN);
}

void Solution::hand_to(TNLP& problem) const {
  problem.finalize_solution({
      .x = x,
      .z_l = z_l,
      .z_u = z_u,
      .g = g,
      .lambda = lambda,
      .obj_value = objective,
      .status = ending,
  });
}

ApplicationStatus publish(VozizApplication& application, TNLP& problem, SolveResult result) {
  // Without a solution the earlier statistics stay in place, and neither the hook nor the problem
  // is called.
  if (!result.solution) return result.status;
  application.statistics = std::move(result.statistics);
  if (is_solved(result.status) && application.convergence_hook) {
    application.convergence_hook(result.run);
  }
  result.solution->hand_to(problem);
  print_timing_report(application);
  return result.status;
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): taking the result releases its run.
void discard(const VozizApplication& application, SolveResult result) {
  if (result.solution) print_timing_report(application);
}

ApplicationStatus apply_kkt_fidelity_check(const OptionsList& options, ApplicationStatus status,
                                           double unscaled_kkt_error) {
  if (status != ApplicationStatus::SolveSucceeded) return status;
  const double tolerance = options.user_number("kkt_fidelity_tol").value_or(0.0);
  // An unset tolerance reads as 0, which turns the check off. At 1e-6, an error of 3e-5 lowers the
  // status and one of 5e-7 leaves it alone.
  if (!(tolerance > 0.0 && unscaled_kkt_error > tolerance)) return status;
  log::info(log::kDiagnostics,
            "kkt_fidelity_tol={}: unscaled KKT error {} exceeds it — downgrading Solve_Succeeded → "
            "Solved_To_Acceptable_Level",
            base::exponent_text(tolerance, 3), base::exponent_text(unscaled_kkt_error, 3));
  return ApplicationStatus::SolvedToAcceptableLevel;
}

bool timing_report_wanted(const OptionsList& options) {
  return options.user_bool("print_timing_statistics").value_or(false);
}

}  // namespace tarsel
