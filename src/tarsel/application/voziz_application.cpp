/*
 * Chooses the algorithm for a problem and, on the interior-point path, decides whether a second
 * attempt is worthwhile. The first answer is published at once; a rerun with one option changed
 * replaces it only if it succeeds outright, and is otherwise discarded. Option changes for a rerun
 * last only as long as the rerun, so the user's list comes back unchanged.
 */
#include "tarsel/application/voziz_application.h"

#include <string_view>
#include <utility>

#include "tarsel/algorithm/algorithm_options.h"
#include "tarsel/application/l1_penalty_solve.h"
#include "tarsel/application/sqp_solve.h"
#include "tarsel/application/standard_solve.h"
#include "tarsel/restoration/min_c1_nrm_restoration_phase.h"

namespace tarsel {
namespace {

/// Gives a text option another value for the length of a scope.
class [[nodiscard]] OptionOverride {
 public:
  // The whole list is saved rather than one value, so an option that the user never set goes back
  // to being unset.
  OptionOverride(OptionsList& options, std::string_view name, std::string_view value)
      : options_(options), saved_(options) {
    // If the option may not be replaced, the rerun merely repeats the first solve.
    static_cast<void>(options_.set_string_value(name, value));
  }
  // A copy would restore the list a second time, possibly over later changes.
  OptionOverride(const OptionOverride&) = delete;
  OptionOverride& operator=(const OptionOverride&) = delete;
  ~OptionOverride() { options_ = std::move(saved_); }

 private:
  OptionsList& options_;
  OptionsList saved_;
};

bool is_on(const VozizApplication& application, std::string_view option) {
  return application.options.user_bool(option).value_or(false);
}

bool has_stalled(ApplicationStatus status) {
  // The acceptable level also covers a success that the KKT fidelity check has downgraded.
  return status == ApplicationStatus::MaximumIterationsExceeded ||
         status == ApplicationStatus::SolvedToAcceptableLevel;
}

bool may_be_due_to_equalities(ApplicationStatus status) {
  // Too few degrees of freedom is found before any iteration, yet it too may lead to a rerun with
  // the penalty.
  return has_stalled(status) || status == ApplicationStatus::NotEnoughDegreesOfFreedom ||
         status == ApplicationStatus::RestorationFailed ||
         status == ApplicationStatus::InfeasibleProblemDetected;
}

std::optional<SolveResult> rerun_with_l1_penalty(VozizApplication& application,
                                                 const std::shared_ptr<TNLP>& problem) {
  // The override must have a name: a temporary would be destroyed, and the option restored, before
  // the solve began.
  const OptionOverride penalty(application.options, "l1_exact_penalty_barrier", "yes");
  return l1_penalty_solve(application, problem);
}

/// Restorations keep to the strategy that the user chose.
SolveResult rerun_with_other_mu_strategy(VozizApplication& application,
                                         const std::shared_ptr<TNLP>& problem) {
  // Read before the override, or the restorations would get the switched strategy.
  const auto chosen = AlgorithmOptions::from_options_list(application.options);
  // An unset strategy counts as monotone, so its rerun is adaptive.
  const bool was_adaptive = application.options.user_string("mu_strategy") == "adaptive";
  const OptionOverride strategy(application.options, "mu_strategy",
                                was_adaptive ? "monotone" : "adaptive");
  return standard_solve(application, problem, &chosen);
}

/// The second attempt that the options provide for a solve that ended with `status`, if any.
std::optional<SolveResult> fall_back(VozizApplication& application,
                                     const std::shared_ptr<TNLP>& problem, ApplicationStatus status,
                                     bool l1_fallback) {
  // The penalty fallback has precedence: while it is enabled, the other strategy is not tried even
  // if the status does not call for a penalty.
  if (l1_fallback) {
    if (may_be_due_to_equalities(status)) return rerun_with_l1_penalty(application, problem);
  } else if (is_on(application, "mu_strategy_fallback") && has_stalled(status)) {
    return rerun_with_other_mu_strategy(application, problem);
  }
  return std::nullopt;
}

ApplicationStatus optimize_interior_point(VozizApplication& application,
                                          const std::shared_ptr<TNLP>& problem) {
  const std::optional<NlpInfo> info = problem->get_nlp_info();
  if (!info) return ApplicationStatus::InvalidProblemDefinition;

  // Both penalty variants need at least one constraint. Starting with the penalty rules out
  // falling back to it.
  const bool l1_first = info->m > 0 && is_on(application, "l1_exact_penalty_barrier");
  const bool l1_fallback =
      info->m > 0 && !l1_first && is_on(application, "l1_fallback_on_restoration_failure");
  if (l1_first) {
    // An empty result leads on to the standard solve below; any other is final, whatever its
    // status.
    if (auto result = l1_penalty_solve(application, problem)) {
      return publish(application, *problem, std::move(*result));
    }
  }

  // Publishing before the rerun means that the problem receives two solutions if the rerun
  // succeeds, the later one being the answer.
  const ApplicationStatus status =
      publish(application, *problem, standard_solve(application, problem));
  std::optional<SolveResult> rerun = fall_back(application, problem, status, l1_fallback);
  if (!rerun) return status;
  // Reaching only the acceptable level is not enough to replace the first answer.
  if (rerun->status == ApplicationStatus::SolveSucceeded) {
    return publish(application, *problem, std::move(*rerun));
  }
  discard(application, std::move(*rerun));
  return status;
}

}  // namespace

RestorationFactory default_restoration_factory() { return make_restoration_phase; }

ApplicationStatus optimize_tnlp(VozizApplication& application,
                                const std::shared_ptr<TNLP>& problem) {
  // An unset option, like any other text, selects the interior-point method. The SQP path has no
  // fallback.
  if (application.options.user_string("algorithm") == "active-set-sqp") {
    return optimize_sqp(application, problem);
  }
  return optimize_interior_point(application, problem);
}

}  // namespace tarsel
