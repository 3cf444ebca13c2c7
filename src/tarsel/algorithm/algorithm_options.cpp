/*
 * Translates a list of named options into the typed settings from which the algorithm is built.
 * One reader goes through a function for the strategy choices and then through an overload of
 * read_settings for each group, which ties option names to fields and words to enumerators. The
 * order matters: the Mehrotra switch is read first and its presets go in before the other reads,
 * so that values read later can replace them. One field, the exact-Hessian flag of the cold start,
 * is derived at the end rather than read.
 */
#include "tarsel/algorithm/algorithm_options.h"

#include "tarsel/common/option_reader.h"
#include "tarsel/observability/log.h"

namespace tarsel {
namespace {

// Sets starting values, not fixed ones: of these, just the adaptive strategy is enforced after the
// reads. The oracle, the globalization, the step acceptance and alpha_for_y can each be replaced
// by an option read later.
void use_mehrotra_defaults(AlgorithmOptions& options) {
  options.mu_strategy = MuStrategy::Adaptive;
  options.adaptive_mu.mu_oracle = MuOracle::Probing;
  options.adaptive_mu.globalization.kind = AdaptiveMuGlobalization::NeverMonotoneMode;
  options.line_search.accept_every_trial_step = true;
  options.line_search.alpha_for_y = AlphaForY::BoundMult;
  // Replaces the whole group, so anything stored in cold_start before this call would be lost.
  options.cold_start = DefaultIterateInitializer::Settings::for_mehrotra();
}

void read_strategies(const OptionReader& read, AlgorithmOptions& options) {
  read("mu_strategy", options.mu_strategy,
       {{"monotone", MuStrategy::Monotone}, {"adaptive", MuStrategy::Adaptive}});
  // The presets have already made the strategy adaptive, so another value here can come only from
  // the read just above. For example, mehrotra_algorithm=yes with mu_strategy=monotone gives the
  // warning and an adaptive strategy.
  if (options.mehrotra_algorithm && options.mu_strategy != MuStrategy::Adaptive) {
    log::warn(log::kAlgorithm,
              "tarsel: mehrotra_algorithm=yes requires mu_strategy=adaptive; ignoring "
              "mu_strategy=monotone.");
    options.mu_strategy = MuStrategy::Adaptive;
  }
  // Decides more than the updater: the builder also chooses the augmented-system solver by it, and
  // from_options_list derives the cold start's exact_hessian from it.
  read("hessian_approximation", options.hessian_approximation,
       {{"exact", HessianApproximation::Exact},
        {"limited-memory", HessianApproximation::LimitedMemory}});
  read("line_search_method", options.line_search_method,
       {{"filter", LineSearchMethod::Filter},
        {"cg-penalty", LineSearchMethod::CgPenalty},
        {"penalty", LineSearchMethod::Penalty}});
  read("linear_system_scaling", options.linear_system_scaling,
       {{"none", LinearSystemScaling::None},
        {"ruiz", LinearSystemScaling::Ruiz},
        {"mc19", LinearSystemScaling::Mc19}});
  read("linear_scaling_on_demand", options.linear_scaling_on_demand);
  // Selects which initializer the builder creates. The settings of both are read whatever the
  // value is.
  read("warm_start_init_point", options.warm_start_init_point);
}

// Shared by the quality function and the adaptive KKT error, so that both options accept the same
// words; a new norm needs its word added just here.
void read_norm_type(const OptionReader& read, std::string_view name,
                    QualityFunctionNormType& norm) {
  read(name, norm,
       {{"2-norm-squared", QualityFunctionNormType::TwoNormSquared},
        {"1-norm", QualityFunctionNormType::OneNorm},
        {"2-norm", QualityFunctionNormType::TwoNorm},
        {"max-norm", QualityFunctionNormType::MaxNorm}});
}

/// The settings that the two barrier strategies have in common.
template <class Settings>
void read_barrier_decrease(const OptionReader& read, Settings& settings) {
  // The same option names fill both the monotone and the adaptive settings, so mu_init, for
  // example, has one value whichever strategy is chosen. Each Settings type must have fields with
  // these names, or the template does not compile.
  read("mu_init", settings.mu_init);
  read("mu_min", settings.mu_min);
  read("mu_linear_decrease_factor", settings.mu_linear_decrease_factor);
  read("mu_superlinear_decrease_power", settings.mu_superlinear_decrease_power);
  read("barrier_tol_factor", settings.barrier_tol_factor);
}

// The type of the settings picks the overload. A new group needs an overload of its own and a call
// to it, either in from_options_list or in the overload of the group that contains it.
void read_settings(const OptionReader& read, MonotoneMuUpdate::Settings& settings) {
  read_barrier_decrease(read, settings);
  // This limit belongs to the monotone strategy; the adaptive one reads mu_max_fact instead.
  read("mu_max", settings.mu_max);
  read("mu_target", settings.mu_target);
  read("compl_inf_tol", settings.compl_inf_tol);
  read("mu_allow_fast_monotone_decrease", settings.mu_allow_fast_monotone_decrease);
}

// Called from the adaptive overload, as these settings are nested in its own. The options are flat
// names, while the fields are spread over the function to minimize and the section search.
void read_settings(const OptionReader& read, QualityFunctionMuOracle::Settings& settings) {
  read("sigma_max", settings.sigma_max);
  read("sigma_min", settings.sigma_min);
  read_norm_type(read, "quality_function_norm_type", settings.function.norm_type);
  read("quality_function_centrality", settings.function.centrality,
       {{"none", QualityFunctionCentrality::None},
        {"log", QualityFunctionCentrality::Log},
        {"reciprocal", QualityFunctionCentrality::Reciprocal},
        {"cubed-reciprocal", QualityFunctionCentrality::CubedReciprocal}});
  // A two-word option stored as a bool: cubic gives true and none gives false.
  read("quality_function_balancing_term", settings.function.balancing_term,
       {{"none", false}, {"cubic", true}});
  read("quality_function_max_section_steps", settings.section.max_section_steps);
  read("quality_function_section_sigma_tol", settings.section.section_sigma_tol);
  read("quality_function_section_qf_tol", settings.section.section_qf_tol);
}

void read_settings(const OptionReader& read, AdaptiveMuUpdate::Settings& settings) {
  read_barrier_decrease(read, settings);
  read("mu_max_fact", settings.mu_max_fact);
  // Under the Mehrotra presets the value found here is Probing, which this read can replace.
  read("mu_oracle", settings.mu_oracle,
       {{"quality-function", MuOracle::QualityFunction},
        {"probing", MuOracle::Probing},
        {"loqo", MuOracle::Loqo}});
  // Read for each oracle, not just for quality-function, so the settings are filled even where
  // probing or loqo is selected.
  read_settings(read, settings.quality_function);
  read("probing_iterate_quality_factor", settings.probing_iterate_quality_factor);
  read("adaptive_mu_safeguard_factor", settings.adaptive_mu_safeguard_factor);
  // The presets put NeverMonotoneMode here beforehand. Unlike mu_strategy, a different choice is
  // kept without a warning.
  read("adaptive_mu_globalization", settings.globalization.kind,
       {{"obj-constr-filter", AdaptiveMuGlobalization::ObjConstrFilter},
        {"kkt-error", AdaptiveMuGlobalization::KktError},
        {"never-monotone-mode", AdaptiveMuGlobalization::NeverMonotoneMode}});
  read("adaptive_mu_kkterror_red_iters", settings.globalization.kkterror_red_iters);
  read("adaptive_mu_kkterror_red_fact", settings.globalization.kkterror_red_fact);
  read("adaptive_mu_restore_previous_iterate", settings.adaptive_mu_restore_previous_iterate);
  read("adaptive_mu_monotone_init_factor", settings.adaptive_mu_monotone_init_factor);
  read_norm_type(read, "adaptive_mu_kkt_norm_type", settings.adaptive_mu_kkt_norm_type);
}

// Filled for an exact Hessian too, though the builder passes these settings on only for
// LimitedMemory.
void read_settings(const OptionReader& read, LimMemQuasiNewtonUpdater::Settings& settings) {
  read("limited_memory_update_type", settings.update_type,
       {{"bfgs", LimMemUpdateType::Bfgs}, {"sr1", LimMemUpdateType::Sr1}});
  read("limited_memory_max_history", settings.max_history);
}

void read_settings(const OptionReader& read, BacktrackingLineSearch::Settings& settings) {
  // The Mehrotra presets turn this on beforehand, and an explicit option can turn it off again.
  read("accept_every_trial_step", settings.accept_every_trial_step);
  // Two spellings, with a hyphen and with an underscore, lead to BoundMult; both must stay in step
  // if the enumerator changes.
  read("alpha_for_y", settings.alpha_for_y,
       {{"primal", AlphaForY::Primal},
        {"bound-mult", AlphaForY::BoundMult},
        {"bound_mult", AlphaForY::BoundMult},
        {"full", AlphaForY::Full},
        {"min", AlphaForY::Min},
        {"max", AlphaForY::Max}});
  read("watchdog_shortened_iter_trigger", settings.watchdog_shortened_iter_trigger);
  read("watchdog_trial_iter_max", settings.watchdog_trial_iter_max);
  read("soft_resto_pderror_reduction_factor", settings.soft_resto_pderror_reduction_factor);
  read("max_soft_resto_iters", settings.max_soft_resto_iters);
}

/// The catalogue has none of these, so only a list with a registry of its own can set them.
void read_settings(const OptionReader& read, DefaultIterateInitializer::Settings& settings) {
  read("bound_push", settings.bound_push);
  read("bound_frac", settings.bound_frac);
  read("slack_bound_push", settings.slack_bound_push);
  read("slack_bound_frac", settings.slack_bound_frac);
  read("constr_mult_init_max", settings.constr_mult_init_max);
  read("bound_mult_init_val", settings.bound_mult_init_val);
  read("least_square_init_primal", settings.least_square_init_primal);
}

// These options carry the warm_start_ prefix in both name and field, which keeps them apart from
// the cold-start options such as bound_push. The builder uses them only if warm_start_init_point
// is set.
void read_settings(const OptionReader& read, WarmStartIterateInitializer::Settings& settings) {
  read("warm_start_bound_push", settings.warm_start_bound_push);
  read("warm_start_bound_frac", settings.warm_start_bound_frac);
  read("warm_start_slack_bound_push", settings.warm_start_slack_bound_push);
  read("warm_start_slack_bound_frac", settings.warm_start_slack_bound_frac);
  read("warm_start_mult_bound_push", settings.warm_start_mult_bound_push);
  read("warm_start_mult_init_max", settings.warm_start_mult_init_max);
  read("warm_start_target_mu", settings.warm_start_target_mu);
  read("warm_start_entire_iterate", settings.warm_start_entire_iterate);
  read("warm_start_same_structure", settings.warm_start_same_structure);
}

void read_settings(const OptionReader& read, OptErrorConvCheck::Settings& settings) {
  // The table pairs each option name with a pointer to the member it fills. A tolerance added to
  // the table is therefore read without a change here, whereas the limits below need a line each.
  for (const auto& [name, tolerance] : OptErrorConvCheck::kTolerances) {
    read(name, settings.*tolerance);
  }
  read("acceptable_iter", settings.acceptable_iter);
  read("infeas_stationarity_tol", settings.infeas_stationarity_tol);
  read("infeas_viol_kappa", settings.infeas_viol_kappa);
  read("infeas_max_streak", settings.infeas_max_streak);
  read("max_iter", settings.max_iter);
  read("max_cpu_time", settings.max_cpu_time);
  read("max_wall_time", settings.max_wall_time);
}

void read_settings(const OptionReader& read, OrigIterationOutput::Settings& settings) {
  read("print_info_string", settings.print_info_string);
  read("print_frequency_iter", settings.print_frequency_iter);
  read("print_frequency_time", settings.print_frequency_time);
  // The field is a bool that asks for the internal measure, so the word original gives false and
  // internal gives true.
  read("inf_pr_output", settings.internal_inf_pr, {{"original", false}, {"internal", true}});
}

}  // namespace

AlgorithmOptions AlgorithmOptions::from_options_list(const OptionsList& options) {
  const OptionReader read(options);
  AlgorithmOptions result;
  // Has to be read before anything else, because it decides whether the presets are applied.
  read("mehrotra_algorithm", result.mehrotra_algorithm);
  // Applied after the reads, the presets would overwrite the values that the list supplies.
  if (result.mehrotra_algorithm) use_mehrotra_defaults(result);

  // Runs before the groups because it settles the choices between them, but it skips none: each
  // group below is read even if its strategy is not chosen.
  read_strategies(read, result);
  read_settings(read, result.monotone_mu);
  read_settings(read, result.adaptive_mu);
  read_settings(read, result.limited_memory);
  read_settings(read, result.line_search);
  read_settings(read, result.cold_start);
  read_settings(read, result.warm_start);
  read_settings(read, result.convergence);
  read_settings(read, result.output);
  // No option sets this flag directly. It is taken from the Hessian choice once that has been
  // read, and after the presets, which replace cold_start as a whole. With limited-memory it is
  // false.
  result.cold_start.exact_hessian = result.hessian_approximation == HessianApproximation::Exact;
  return result;
}

}  // namespace tarsel
