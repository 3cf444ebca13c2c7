/*
 * Carries out one interior-point solve and returns its result without publishing it. The problem
 * is partitioned, relaxed and scaled, a `SolveRun` is built around it, the algorithm iterates, and
 * the final iterate is turned into statistics and a solution in the user's terms. The application
 * supplies options and factories, and its one-time inputs (a linear solver factory, a warm restart
 * and a debugger) are taken out as they are used, so a rerun on the same application does not see
 * them again. Ownership of the run passes to the result.
 */
#include "tarsel/application/standard_solve.h"

#include <cstddef>
#include <optional>
#include <utility>

#include "base/expected.h"
#include "tarsel/algorithm/voziz_algorithm.h"
#include "tarsel/application/solve_run.h"
#include "tarsel/application/solver_setup.h"
#include "tarsel/common/option_reader.h"
#include "tarsel/common/options_documentation.h"

namespace tarsel {
namespace {

/// The bounds move outwards by min(factor·max(1, |bound|), cap), so that they have an interior.
struct BoundRelaxation {
  // A bound of 0 moves by 1e-8 and one of 500 by 5e-6, unless the cap is smaller.
  double factor = 1e-8;
  // Tying the cap to the violation tolerance keeps the shift of a large bound within what the
  // convergence check accepts.
  double cap = OptErrorConvCheck::Settings{}.constr_viol_tol;
};

void print_requested_listings(const OptionsList& options) {
  if (options.user_bool("print_user_options").value_or(false)) {
    base::print("\nList of user-set options:\n\n{}", options.user_options_text());
  }
  // The documentation is made from the registry, so a list without one prints nothing here even
  // when asked.
  if (options.user_bool("print_options_documentation").value_or(false) &&
      options.registry() != nullptr) {
    const auto mode =
        parse_print_options_mode(options.user_string("print_options_mode").value_or(""));
    const bool advanced = options.user_bool("print_advanced_options").value_or(false);
    base::print("\n# Tarsel options registry\n\n{}",
                options_documentation_text(*options.registry(), mode, advanced));
  }
}

/// The default limit on the CPU time is days away, where some milliseconds make no difference.
std::shared_ptr<TimingStatistics> make_timing(const OptionsList& options) {
  const bool cpu_limited = options.find_user_value("max_cpu_time") != nullptr;
  return std::make_shared<TimingStatistics>(
      timing_report_wanted(options), cpu_limited ? Timer::Clocks::All : Timer::Clocks::Coarse);
}

PartitionRules read_partition_rules(const OptionReader& read) {
  PartitionRules rules;
  read("nlp_lower_bound_inf", rules.nlp_lower_bound_inf);
  read("nlp_upper_bound_inf", rules.nlp_upper_bound_inf);
  // The text option is reduced to a flag: only `relax_bounds` keeps fixed variables as variables
  // with relaxed bounds.
  read("fixed_variable_treatment", rules.relax_fixed,
       {{"make_parameter", false}, {"relax_bounds", true}});
  return rules;
}

NlpScalingSettings read_scaling_settings(const OptionReader& read) {
  NlpScalingSettings settings;
  read("nlp_scaling_method", settings.method,
       {{"gradient-based", NlpScalingMethod::GradientBased},
        {"none", NlpScalingMethod::None},
        {"user-scaling", NlpScalingMethod::UserScaling}});
  read("nlp_scaling_max_gradient", settings.max_gradient);
  read("nlp_scaling_min_value", settings.min_value);
  read("nlp_scaling_obj_target_gradient", settings.obj_target);
  read("nlp_scaling_constr_target_gradient", settings.constr_target);
  return settings;
}

/// The problem as the algorithm is to see it, or the status with which it is rejected.
base::Expected<std::unique_ptr<OrigVozizNlp>, ApplicationStatus> prepare_nlp(
    const OptionsList& options, const std::shared_ptr<TNLP>& problem, TimingStatistics& timing) {
  const OptionReader read(options);
  auto adapter = TNLPAdapter::create(problem, read_partition_rules(read));
  if (!adapter) return base::Unexpected{ApplicationStatus::InvalidProblemDefinition};
  auto created = OrigVozizNlp::create(std::move(*adapter),
                                      options.user_number("obj_scaling_factor").value_or(1.0));
  if (!created) return base::Unexpected{ApplicationStatus::InternalError};

  std::unique_ptr<OrigVozizNlp> nlp = std::move(*created);
  // Attached before the scaling is determined, so that evaluations made for it can be timed. The
  // NLP keeps a plain pointer, which is why `SolveRun` shares ownership of the timing.
  nlp->set_timing(&timing);
  // Three variables under five equalities are rejected, five under five pass. A problem without
  // variables is let through. The test comes before relaxation and scaling, so a rejected problem
  // is spared both.
  if (nlp->n_x() > 0 && nlp->n_x() < nlp->n_c()) {
    return base::Unexpected{ApplicationStatus::NotEnoughDegreesOfFreedom};
  }
  BoundRelaxation relaxation;
  read("bound_relax_factor", relaxation.factor);
  // The same option that sets the convergence tolerance also sets the cap, so tightening it
  // tightens the relaxation.
  read("constr_viol_tol", relaxation.cap);
  nlp->relax_bounds(relaxation.factor, relaxation.cap);
  nlp->determine_scaling(read_scaling_settings(read));
  return nlp;
}

// Unlike the SQP subproblems, these backends follow the user's `orvex_` options. The serial flag
// can only take threads away.
LinearSolverFactory backends_from_options(const VozizApplication& application) {
  OrvexConfig config = orvex_config_from_options(application.options);
  if (application.serial_factorization) config.parallel = false;
  return make_orvex_factory(config);
}

// Needs `data.curr` to have its dimensions already, which the constructor of `SolveRun` provides.
void resume_from(const WarmRestart& restart, VozizData& data) {
  for (std::size_t i = 0; i < kBlockCount; ++i) {
    // Every block is compared before anything is assigned, so a mismatch leaves both the iterate
    // and μ as they were rather than half replaced.
    if (restart.iterate.block(i)->dim() == data.curr->block(i)->dim()) continue;
    log::warn(log::kWarmStart,
              "debugger warm-restart iterate dimensions differ from the fresh solve; ignoring the "
              "captured iterate and seeding normally");
    return;
  }
  data.curr = restart.iterate;
  data.mu = restart.mu;
}

/// The stages of one solve and what they pass on to each other.
class StandardSolve {
 public:
  // Options and backends are read once, here, so later changes to the application's options do not
  // reach them. The object keeps references to both arguments and must not outlive them.
  StandardSolve(VozizApplication& application, const std::shared_ptr<TNLP>& problem)
      : application_(application),
        problem_(problem),
        options_(AlgorithmOptions::from_options_list(application.options)),
        backends_(backends_from_options(application)) {}

  SolveResult solve(const AlgorithmOptions* restoration_options) {
    print_requested_listings(application_.options);
    timing_ = make_timing(application_.options);
    // Published before the problem is prepared, so the application has the timing even of a solve
    // that is rejected.
    application_.timing = timing_;
    SolverReturn ending = SolverReturn::Unassigned;
    {
      // The inner scope stops the overall timer before `conclude`, so the total is complete before
      // a report can be printed and leaves out the final evaluation.
      const auto timer = timed(timing_.get(), TimedTask::OverallAlgorithm);
      auto nlp = prepare_nlp(application_.options, problem_, *timing_);
      if (!nlp) return {.status = nlp.error()};
      set_up_run(std::move(*nlp));
      ending = iterate(restoration_options != nullptr ? *restoration_options : options_);
    }
    return conclude(ending);
  }

 private:
  void set_up_run(std::unique_ptr<OrigVozizNlp> nlp) {
    // A factory meant for one solve goes first, then the lasting one, then the backends made from
    // the options.
    LinearSolverFactory installed = std::exchange(application_.linear_solver_factory, {});
    if (!installed) installed = application_.lasting_solver_factory;
    VozizCalculatedQuantities::Settings quantities;
    OptionReader(application_.options)("slack_move", quantities.slack_move);
    run_ = std::make_shared<SolveRun>(
        std::move(nlp), AlgorithmBuilder::build(options_, installed ? installed : backends_),
        quantities, timing_, application_.diagnostics);
    run_->data().tol = options_.convergence.tol;
    // Must follow the construction of the run, whose fresh iterate the captured one is measured
    // against. Taking the restart out lets a second solve begin from the problem's own starting
    // point.
    if (const auto restart = std::exchange(application_.warm_restart, std::nullopt)) {
      resume_from(*restart, run_->data());
    }
  }

  SolverReturn iterate(const AlgorithmOptions& restoration_options) {
    const auto print_level = application_.options.user_integer("print_level");
    // An unset print level counts as printing; only zero or less silences the iterations.
    const bool print_iterations = !print_level || *print_level > 0;
    // The local owner keeps the debugger alive while the algorithm holds a plain pointer to it.
    const auto debugger = std::exchange(application_.debugger, nullptr);
    std::unique_ptr<RestorationPhase> restoration;
    if (application_.restoration_factory) {
      // Restorations get the backends made from the options, not the installed factory, so they do
      // not compete with the main solve for a pooled backend.
      restoration = application_.restoration_factory(restoration_options, backends_);
    }
    if (restoration) restoration->set_print_iterations(print_iterations);
    VozizAlgorithm algorithm(run_->data(), run_->cq(), run_->strategies(),
                             {.restoration_phase = restoration.get(),
                              .tnlp = problem_.get(),
                              .debugger = debugger.get(),
                              .diagnostics = application_.diagnostics.get(),
                              .print_iterations = print_iterations,
                              .record_iterations = true});
    std::optional<IterationCapture> capture;
    // The capture has to exist before `optimize` starts, or the iterations would pass unrecorded.
    if (application_.history_enabled) capture.emplace();
    const SolverReturn ending = algorithm.optimize();
    if (capture) statistics_.history = capture->take();
    record(algorithm.restoration_totals());
    return ending;
  }

  SolveResult conclude(SolverReturn ending) {
    // The run begins with an iterate that has no values. If the algorithm ended before filling it
    // in, there is nothing to evaluate, and only the status is returned.
    if (!run_->cq().require_curr().has_values()) return {.status = application_status(ending)};
    record_final_iterate();
    // Relies on `record_final_iterate` having stored the unscaled error. A downgrade changes the
    // status alone; the solution keeps the algorithm's own `ending`.
    const ApplicationStatus status = apply_kkt_fidelity_check(
        application_.options, application_status(ending), statistics_.final_unscaled_kkt_error);
    Solution solution = final_solution(ending);
    statistics_.obj_val = solution.objective;
    // The run is moved away last, after the statistics and the solution have been read from it, so
    // the object serves for one solve only.
    return {status, std::move(solution), std::move(statistics_), std::move(run_)};
  }

  void record(const RestorationTotals& totals) {
    statistics_.restoration_time = totals.seconds;
    statistics_.restoration_calls = totals.calls;
    statistics_.restoration_entries = totals.calls;
    statistics_.restoration_iterations = totals.iterations;
  }

  void record_final_iterate() {
    const VozizCalculatedQuantities& cq = run_->cq();
    // Counted from the construction of this object, so reading the options and preparing the
    // problem are included.
    statistics_.wall_time = monotonic_time() - start_time_;
    statistics_.iter_count = run_->data().iter_count;
    statistics_.mu = run_->data().mu;
    statistics_.scaled_obj_val = cq.curr_f();
    statistics_.final_dual_inf = cq.curr_dual_infeasibility();
    statistics_.final_constr_viol = cq.curr_primal_infeasibility();
    statistics_.final_compl = cq.curr_complementarity();
    statistics_.final_kkt_error = cq.curr_nlp_error();
    statistics_.final_unscaled_dual_inf = cq.unscaled_curr_dual_infeasibility();
    statistics_.final_unscaled_constr_viol = cq.unscaled_curr_primal_infeasibility();
    statistics_.final_unscaled_compl = cq.unscaled_curr_complementarity();
    statistics_.final_unscaled_kkt_error = cq.unscaled_curr_nlp_error();
  }

  [[nodiscard]] Solution final_solution(SolverReturn ending) const {
    const OrigVozizNlp& nlp = run_->nlp();
    const IteratesVector& curr = run_->cq().require_curr();
    // Lifting and finalizing undo the partition and the scaling. The equality and inequality
    // multipliers are merged into one vector in the user's row order.
    Solution solution{
        .ending = ending,
        .x = nlp.lift_x_to_full(*curr.x),
        .z_l = nlp.finalize_solution_z_l(*curr.z_l),
        .z_u = nlp.finalize_solution_z_u(*curr.z_u),
        .lambda = nlp.finalize_solution_lambda(*curr.y_c, *curr.y_d),
    };
    solution.evaluate(*problem_);
    return solution;
  }

  VozizApplication& application_;
  const std::shared_ptr<TNLP>& problem_;
  double start_time_ = monotonic_time();
  AlgorithmOptions options_;
  LinearSolverFactory backends_;
  std::shared_ptr<TimingStatistics> timing_;
  std::shared_ptr<SolveRun> run_;
  SolveStatistics statistics_;
};

}  // namespace

// A new object for each call keeps a rerun from inheriting the state of the first solve, except
// for what is stored on the application.
SolveResult standard_solve(VozizApplication& application, const std::shared_ptr<TNLP>& problem,
                           const AlgorithmOptions* restoration_options) {
  return StandardSolve(application, problem).solve(restoration_options);
}

}  // namespace tarsel
