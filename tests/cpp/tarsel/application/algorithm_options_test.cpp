/*
 * Reads options by name into an AlgorithmOptions record and checks which fields they end up in.
 * Most tests go through one chain of macros, which reads the options twice, once with nothing set
 * and once with a single setting, and compares the same field in both. The tests of combined
 * settings call read directly, because there several options act together. Where messages matter,
 * the log capture has to exist before the read or the solve that writes them.
 */
#include "tarsel/algorithm/algorithm_options.h"

#include <gmock/gmock.h>

#include "support/captured_log.h"
#include "support/known_problems.h"
#include "support/test_solve.h"

namespace tarsel::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

AlgorithmOptions read(const Settings& settings) {
  // Each call starts from an empty list, so no setting leaks from one check into the next, and
  // empty `settings` give the defaults.
  OptionsList options;
  set_options(options, settings);
  return AlgorithmOptions::from_options_list(options);
}

/// Checks that the option, and not the default, gives the field the expected value.
#define EXPECT_CHOICE(name, value, field, expected) \
  EXPECT_NE(read({}).field, expected);              \
  EXPECT_EQ(read({{name, value}}).field, expected)
// For options whose value is stored as it is given. The value must differ from the default, or the
// first half of the check fails.
#define EXPECT_VALUE(name, value, field) EXPECT_CHOICE(name, value, field, value)
// The name serves both as the option's text and as the member, so this form works only where the
// two are spelled alike. `record` may be a nested path such as adaptive_mu.quality_function.
#define EXPECT_FIELD(record, name, value) EXPECT_VALUE(#name, value, record.name)

TEST(AlgorithmOptions, ConvergenceOptionsReachTheTest) {
  EXPECT_FIELD(convergence, tol, 0.5);
  EXPECT_FIELD(convergence, dual_inf_tol, 0.5);
  EXPECT_FIELD(convergence, constr_viol_tol, 0.5);
  EXPECT_FIELD(convergence, compl_inf_tol, 0.5);
  EXPECT_FIELD(convergence, acceptable_tol, 0.5);
  EXPECT_FIELD(convergence, acceptable_dual_inf_tol, 0.5);
  EXPECT_FIELD(convergence, acceptable_constr_viol_tol, 0.5);
  EXPECT_FIELD(convergence, acceptable_compl_inf_tol, 0.5);
  EXPECT_FIELD(convergence, acceptable_obj_change_tol, 0.5);
  EXPECT_FIELD(convergence, acceptable_iter, 7);
  EXPECT_FIELD(convergence, infeas_stationarity_tol, 0.5);
  EXPECT_FIELD(convergence, infeas_viol_kappa, 0.5);
  EXPECT_FIELD(convergence, infeas_max_streak, 7);
  EXPECT_FIELD(convergence, max_iter, 7);
  EXPECT_FIELD(convergence, max_cpu_time, 0.5);
  EXPECT_FIELD(convergence, max_wall_time, 0.5);
}

TEST(AlgorithmOptions, BarrierOptionsReachBothStrategies) {
  EXPECT_CHOICE("mu_strategy", "adaptive", mu_strategy, MuStrategy::Adaptive);
  EXPECT_FIELD(monotone_mu, mu_init, 0.5);
  EXPECT_FIELD(adaptive_mu, mu_min, 0.5);
  EXPECT_FIELD(monotone_mu, mu_linear_decrease_factor, 0.5);
  // A power above 1 shrinks a μ below 1: 0.1 to the power 1.25 is about 0.056, while the 0.5 used
  // elsewhere would raise it to about 0.32.
  EXPECT_FIELD(adaptive_mu, mu_superlinear_decrease_power, 1.25);
  EXPECT_FIELD(monotone_mu, barrier_tol_factor, 0.5);
  EXPECT_FIELD(monotone_mu, mu_max, 0.5);
  EXPECT_FIELD(monotone_mu, mu_target, 0.5);
  // The option that sets convergence.compl_inf_tol feeds this record as well, so one setting moves
  // both.
  EXPECT_FIELD(monotone_mu, compl_inf_tol, 0.5);
  EXPECT_CHOICE("mu_allow_fast_monotone_decrease", "no",
                monotone_mu.mu_allow_fast_monotone_decrease, false);
  EXPECT_FIELD(adaptive_mu, mu_max_fact, 0.5);
  EXPECT_CHOICE("mu_oracle", "loqo", adaptive_mu.mu_oracle, MuOracle::Loqo);
  EXPECT_FIELD(adaptive_mu, probing_iterate_quality_factor, 0.5);
  EXPECT_FIELD(adaptive_mu, adaptive_mu_safeguard_factor, 0.5);
  EXPECT_FIELD(adaptive_mu, adaptive_mu_monotone_init_factor, 0.5);
  EXPECT_CHOICE("adaptive_mu_restore_previous_iterate", "yes",
                adaptive_mu.adaptive_mu_restore_previous_iterate, true);
  EXPECT_CHOICE("adaptive_mu_kkt_norm_type", "1-norm", adaptive_mu.adaptive_mu_kkt_norm_type,
                QualityFunctionNormType::OneNorm);
  EXPECT_CHOICE("adaptive_mu_globalization", "kkt-error", adaptive_mu.globalization.kind,
                AdaptiveMuGlobalization::KktError);
  // The fields in globalization lack the adaptive_mu_ prefix of the option names, so EXPECT_FIELD,
  // which needs equal names, does not fit here.
  EXPECT_VALUE("adaptive_mu_kkterror_red_iters", 7, adaptive_mu.globalization.kkterror_red_iters);
  EXPECT_VALUE("adaptive_mu_kkterror_red_fact", 0.5, adaptive_mu.globalization.kkterror_red_fact);
}

TEST(AlgorithmOptions, QualityFunctionOptionsReachTheOracle) {
  EXPECT_FIELD(adaptive_mu.quality_function, sigma_max, 0.5);
  EXPECT_FIELD(adaptive_mu.quality_function, sigma_min, 0.5);
  // One read takes all six options together. The two tolerances differ, 0.5 and 0.25, so that a
  // mix-up between them would show.
  const auto oracle = read({{"quality_function_norm_type", "max-norm"},
                            {"quality_function_centrality", "cubed-reciprocal"},
                            {"quality_function_balancing_term", "cubic"},
                            {"quality_function_max_section_steps", 3},
                            {"quality_function_section_sigma_tol", 0.5},
                            {"quality_function_section_qf_tol", 0.25}})
                          .adaptive_mu.quality_function;
  EXPECT_EQ(oracle.function.norm_type, QualityFunctionNormType::MaxNorm);
  EXPECT_EQ(oracle.function.centrality, QualityFunctionCentrality::CubedReciprocal);
  // The record keeps a plain flag here, so the text "cubic" has to arrive as true.
  EXPECT_TRUE(oracle.function.balancing_term);
  EXPECT_EQ(oracle.section.max_section_steps, 3);
  EXPECT_EQ(oracle.section.section_sigma_tol, 0.5);
  EXPECT_EQ(oracle.section.section_qf_tol, 0.25);
}

TEST(AlgorithmOptions, StepOptionsReachTheirStrategies) {
  // The choice reaches the cold start as a flag: exact_hessian is true by default and has to turn
  // false for an approximated Hessian.
  EXPECT_CHOICE("hessian_approximation", "limited-memory", cold_start.exact_hessian, false);
  EXPECT_CHOICE("limited_memory_update_type", "sr1", limited_memory.update_type,
                LimMemUpdateType::Sr1);
  EXPECT_VALUE("limited_memory_max_history", 7, limited_memory.max_history);
  EXPECT_CHOICE("linear_system_scaling", "ruiz", linear_system_scaling, LinearSystemScaling::Ruiz);
  EXPECT_CHOICE("linear_scaling_on_demand", "no", linear_scaling_on_demand, false);
  EXPECT_CHOICE("line_search_method", "penalty", line_search_method, LineSearchMethod::Penalty);
  EXPECT_CHOICE("accept_every_trial_step", "yes", line_search.accept_every_trial_step, true);
  EXPECT_CHOICE("alpha_for_y", "max", line_search.alpha_for_y, AlphaForY::Max);
  EXPECT_FIELD(line_search, watchdog_shortened_iter_trigger, 7);
  EXPECT_FIELD(line_search, watchdog_trial_iter_max, 7);
  EXPECT_FIELD(line_search, soft_resto_pderror_reduction_factor, 0.5);
  EXPECT_FIELD(line_search, max_soft_resto_iters, 7);
}

TEST(AlgorithmOptions, WarmStartAndOutputOptionsReachTheirStrategies) {
  EXPECT_CHOICE("warm_start_init_point", "yes", warm_start_init_point, true);
  EXPECT_FIELD(warm_start, warm_start_bound_push, 0.5);
  EXPECT_FIELD(warm_start, warm_start_bound_frac, 0.5);
  EXPECT_FIELD(warm_start, warm_start_slack_bound_push, 0.5);
  EXPECT_FIELD(warm_start, warm_start_slack_bound_frac, 0.5);
  EXPECT_FIELD(warm_start, warm_start_mult_bound_push, 0.5);
  EXPECT_FIELD(warm_start, warm_start_mult_init_max, 0.5);
  EXPECT_FIELD(warm_start, warm_start_target_mu, 0.5);
  EXPECT_CHOICE("warm_start_entire_iterate", "yes", warm_start.warm_start_entire_iterate, true);
  EXPECT_CHOICE("warm_start_same_structure", "yes", warm_start.warm_start_same_structure, true);
  EXPECT_CHOICE("inf_pr_output", "internal", output.internal_inf_pr, true);
  EXPECT_FIELD(output, print_frequency_iter, 7);
  EXPECT_FIELD(output, print_frequency_time, 0.5);
}

TEST(AlgorithmOptions, MehrotraChangesDefaultsButInsistsOnlyOnTheAdaptiveStrategy) {
  const CapturedLog log;
  // Only the one switch is set here, so the values checked next are defaults that it brings along.
  const AlgorithmOptions plain = read({{"mehrotra_algorithm", "yes"}});
  EXPECT_EQ(plain.adaptive_mu.mu_oracle, MuOracle::Probing);
  EXPECT_EQ(plain.adaptive_mu.globalization.kind, AdaptiveMuGlobalization::NeverMonotoneMode);
  EXPECT_EQ(plain.line_search.alpha_for_y, AlphaForY::BoundMult);
  EXPECT_TRUE(plain.line_search.accept_every_trial_step);
  EXPECT_EQ(plain.cold_start.bound_push, 10.0);
  // This has to come before the second read: the log gathers the text of both, and the second does
  // write "ignoring".
  EXPECT_THAT(log.text(), Not(HasSubstr("ignoring")));

  // Now two of those defaults meet explicit choices. The barrier strategy is overruled with a
  // message, while the choice for alpha_for_y stands: "primal-and-full" is read as Primal and
  // replaces BoundMult.
  const AlgorithmOptions overruled = read({{"mehrotra_algorithm", "yes"},
                                           {"mu_strategy", "monotone"},
                                           {"alpha_for_y", "primal-and-full"}});
  EXPECT_EQ(overruled.mu_strategy, MuStrategy::Adaptive);
  EXPECT_EQ(overruled.line_search.alpha_for_y, AlphaForY::Primal);
  EXPECT_THAT(log.text(), HasSubstr("ignoring mu_strategy=monotone."));
}

TEST(AlgorithmOptions, UnavailableScalingIsAnnouncedAndLeftOut) {
  const CapturedLog log;
  // The option accepts the name although the scaling is unavailable, and the solve still ends with
  // 0, so going without scaling costs a message but not the result.
  EXPECT_EQ(TestSolve(hs71(), {{"linear_system_scaling", "mc19"}}).run(), 0);
  EXPECT_THAT(log.text(), HasSubstr("mc19 not yet implemented; using no scaling"));
}

}  // namespace
}  // namespace tarsel::testing
