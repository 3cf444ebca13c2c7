/*
 * Builds the table of solver options: their names, categories, defaults, permitted values and
 * documentation. The first call of `option_catalogue` runs the `register_...` functions in a fixed
 * order, and later calls return the same finished object. Each row passes through a `Registrar`,
 * which turns it into a `RegisteredOption` and adds it to the registry under the category that was
 * set last, so a row's position matters as much as its content. A row that the registry refuses
 * stops the construction through `base::fail`.
 */
#include "tarsel/common/option_catalogue.h"

#include "base/check.h"
#include "base/format.h"

// The order of registration is the order of the printed documentation, in which categories recur.
// A solver's own settings record, not the default here, applies to an option that is not set.

namespace tarsel {
namespace {

// Both ends of these ranges are inclusive: `between(0, 12)` admits 0 and 12, and `at_least(1)`
// admits 1. A missing upper bound leaves that side open.
constexpr OptionRange at_least(double lower) { return {OptionBound{lower}, std::nullopt}; }
constexpr OptionRange between(double lower, double upper) {
  return {OptionBound{lower}, OptionBound{upper}};
}
// The second member set to true excludes the bound itself. `strictly_between(0, 1)` admits 0.5 but
// neither 0 nor 1, which suits reduction factors: 1 would reduce nothing, and 0 would collapse the
// quantity at once.
constexpr OptionRange strictly_between(double lower, double upper) {
  return {OptionBound{lower, true}, OptionBound{upper, true}};
}

// With both bounds absent, negative values pass as well. Rows use it where the sign carries a
// meaning or where a non-positive value stands for "off".
constexpr OptionRange kAnyValue = {};
constexpr OptionRange kNonNegative = at_least(0);
// Zero is excluded here, unlike in `kNonNegative`. Choose between the two by whether 0 has a
// meaning for the option, such as switching a feature off.
constexpr OptionRange kPositive = {OptionBound{0, true}, std::nullopt};
// Includes 0 and excludes 1.
constexpr OptionRange kFractionBelowOne = {OptionBound{0}, OptionBound{1, true}};
// Excludes 0 and includes 0.5. For a distance given as a fraction of an interval, more than one
// half would make the margins from the two ends overlap.
constexpr OptionRange kPositiveUpToHalf = {OptionBound{0, true}, OptionBound{0.5}};

// The members point to text that is not copied here, so they need string literals or other text
// that lasts. A row that gives a single string leaves `details` empty.
struct Description {
  const char* brief = "";
  const char* details = "";
};

// Adds a fixed sentence to the brief text, so that the printed documentation itself tells which
// options change nothing. An option that starts to take effect needs a plain description in its
// place, or the documentation will deny what the option does.
constexpr Description unused(const char* brief) {
  return {brief, "This option is accepted but has no effect."};
}

/// For an option that a solver stores among its settings and then does not act on.
constexpr Description idle(const char* brief) { return {brief, "It is read, but has no effect."}; }

// Leaves both texts empty. It therefore says nothing about whether the option has an effect,
// whereas `unused` and `idle` do.
constexpr Description kUndocumented = {};
constexpr Description kPenalty = unused("Tunes a penalty method that tarsel does not include.");
constexpr Description kOtherSolver = unused("Tunes a linear solver that tarsel does not include.");
constexpr Description kPresolve = unused("Tunes a presolve that tarsel does not include.");

/// Adds the rows of the catalogue to a registry.
class Registrar {
 public:
  /// `what` names the part of the catalogue, should a row be refused.
  Registrar(RegisteredOptions& registry, const char* what) : registry_(registry), what_(what) {}

  // The category is state of the registry and not an argument of the rows: it holds until the next
  // call. Moving a row across such a call files it under another heading.
  void category(const char* name) { registry_.set_registering_category(name); }

  // The `double` parameter converts the default before it is stored, so a row written with 1000 or
  // 0 still holds a floating-point default. The method that is called, not the look of the
  // literal, decides the kind of option.
  void number(const char* name, double value, const OptionRange& range, Description about) {
    add({.name = name, .default_value = value, .range = range}, about);
  }
  // The range is given in `double` bounds here too; only the default has the integer type `Index`.
  void integer(const char* name, Index value, const OptionRange& range, Description about) {
    add({.name = name, .default_value = value, .range = range}, about);
  }
  // The default should be one of `choices`, as it is in the rows below. A word that is listed but
  // has no rule of its own should have its actual meaning in the description, because a user sees
  // it accepted like the others.
  void choice(const char* name, const char* value, std::initializer_list<OptionChoice> choices,
              Description about) {
    add({.name = name, .default_value = value, .valid_strings = choices}, about);
  }
  // The stored value is the word itself and not a boolean, so code that reads the option compares
  // text. Spellings such as "true" or "1" are not among the listed words.
  void yes_no(const char* name, const char* value, Description about) {
    choice(name, value, {"no", "yes"}, about);
  }
  // The single entry "*" stands for free text, which is why an empty default, as in `output_file`,
  // can be used although no empty word is listed.
  void text(const char* name, const char* value, Description about) {
    choice(name, value, {{"*", "any text"}}, about);
  }

 private:
  // All kinds of rows end here, so this is the one place where descriptions are attached and
  // refusals are handled. The category is not part of the record that is passed; the registry
  // supplies the current one.
  void add(RegisteredOption option, Description about) {
    option.short_description = about.brief;
    option.long_description = about.details;
    // A refusal, for instance of a name that is already registered, points to a mistake in the
    // rows and not in user input. Since the whole table is built at once, it shows on the first
    // use of the catalogue, whichever option was wanted.
    if (const auto added = registry_.add_option(std::move(option)); !added) {
      base::fail(
          base::format("{} options registration failed: {}", what_, added.error().display_text()));
    }
  }

  // Held by reference, so the registry has to outlive this object.
  RegisteredOptions& registry_;
  // Not copied; the callers pass string literals.
  const char* what_;
};

// Starts with the output options, but not all of them: the rows about the contents and the
// frequency of the iteration table follow in `register_problem_structure_options`, under the same
// category name.
void register_output_options(Registrar& add) {
  add.category("Output");
  // `OptionOverlay::quiet_by_default` adds an integer setting of 0 under exactly this name. The
  // name, the integer kind and a range that admits 0 must therefore stay as that method expects
  // them.
  add.integer("print_level", 5, between(0, 12),
              {"Verbosity of the iteration table.",
               "0 switches the table off; every other level prints it."});
  add.text("output_file", "", unused("File that receives the output."));
  add.integer("file_print_level", 5, kNonNegative, unused("Verbosity of the output file."));
  add.yes_no("file_append", "no", unused("Append to the output file."));
  add.yes_no("print_user_options", "no",
             {"List the options that were set, and whether each has been read, before the solve."});
  add.yes_no("print_options_documentation", "no", {"Print this documentation before the solve."});
  add.integer("debug_print_level", 0, kNonNegative, unused("Verbosity of debugging output."));
  add.yes_no("print_timing_statistics", "no",
             {"Print the time spent in each phase after the solve."});

  add.category("Miscellaneous");
  add.text("option_file_name", "voziz.opt", unused("File to read options from."));
  add.yes_no("replace_bounds", "no", unused("Treat variable bounds as constraints."));
  add.yes_no("skip_finalize_solution_call", "no", unused("Do not hand the solution back."));

  // The category changes here and goes back to "Output" a few rows later. Each switch is needed,
  // because the rows after it would otherwise appear under the wrong heading.
  add.category("Undocumented");
  add.yes_no("suppress_all_output", "no", kUndocumented);
  add.yes_no("inexact_algorithm", "no", unused("Use inexact steps."));

  add.category("Output");
  add.choice("print_options_mode", "text", {"text", "latex", "doxygen"},
             {"Format of the options documentation.",
              "Every mode prints plain text; latex and doxygen put a notice before it."});
  add.yes_no(
      "print_advanced_options", "no",
      {"Include advanced options in the documentation.", "No option is marked as advanced."});
}

// These rows say how the user's problem is read, followed by the rows of a derivative check. The
// latter are all marked as unused, so setting them starts no check.
void register_problem_options(Registrar& add) {
  add.category("NLP");
  // The default is negative, so a range such as `kNonNegative` would not admit it. With -1e19, a
  // lower bound of -1e20 counts as absent, while one of -1e18 is a real bound.
  add.number("nlp_lower_bound_inf", -1e19, kAnyValue,
             {"Lower bounds at or below this value are absent."});
  // The mirror image for upper bounds. The limit itself counts as absent: with the default, 1e19
  // means no bound and 1e18 is kept.
  add.number("nlp_upper_bound_inf", 1e19, kAnyValue,
             {"Upper bounds at or above this value are absent."});
  // A variable with both bounds at 2 leaves the problem under the default, so the solver works
  // with one variable fewer. Under `relax_bounds` it stays, and the number of variables is that of
  // the user's problem.
  add.choice("fixed_variable_treatment", "make_parameter",
             {"make_parameter", "make_parameter_nodual", "make_constraint", "relax_bounds"},
             {"How variables with equal bounds are handled.",
              "relax_bounds keeps them as variables between relaxed bounds; the other values "
              "remove them from the problem."});
  add.yes_no("dependency_detection_with_rhs", "no",
             unused("Include right-hand sides when looking for dependent rows."));
  add.integer("num_linear_variables", 0, kNonNegative,
              unused("Number of variables that appear only linearly."));
  add.text("jacobian_approximation", "exact", unused("Source of the Jacobian."));
  add.text("gradient_approximation", "exact", unused("Source of the gradient."));
  add.number("findiff_perturbation", 1e-7, kNonNegative, unused("Step of finite differences."));

  add.category("Derivative Checker");
  add.text("derivative_test", "none", unused("Derivatives to check by finite differences."));
  // The open range admits negative indices as well.
  add.integer("derivative_test_first_index", 0, kAnyValue, unused("First index to check."));
  add.number("derivative_test_perturbation", 1e-8, kNonNegative, unused("Step of the check."));
  add.number("derivative_test_tol", 1e-4, kNonNegative,
             unused("Deviation that the check reports."));
  add.yes_no("derivative_test_print_all", "no", unused("Print every checked entry."));
  add.number("point_perturbation_radius", 1, kNonNegative,
             unused("Distance from the start at which to check."));
  add.text("dependency_detector", "none", unused("Method that finds dependent rows."));
}

// Covers the choice of the barrier parameter and the kind of line search. The category changes
// several times on the way, and some rows have an empty one, so check the last `category` call
// before adding a row.
void register_strategy_options(Registrar& add) {
  add.category("Barrier Parameter Update");
  // This limit is relative: if the average complementarity at the start is 0.5, the adaptive
  // update may go up to 1000 * 0.5 = 500. The absolute limit in the next row belongs to the
  // monotone update.
  add.number("mu_max_fact", 1000, kPositive,
             {"Largest adaptive barrier parameter, as a multiple of the initial average "
              "complementarity."});
  // With the default, a `mu_init` of 1e6 is cut to 1e5.
  add.number("mu_max", 100000, kPositive,
             {"Upper limit on mu_init in the monotone update.",
              "The adaptive update is limited by mu_max_fact instead."});
  add.number("mu_min", 1e-11, kPositive, {"Smallest barrier parameter."});

  add.category("Undocumented");
  add.number("adaptive_mu_safeguard_factor", 0, kNonNegative, kUndocumented);

  // An empty name clears the category, so the rows up to the next call have none. Leaving this
  // call out would put them under "Undocumented".
  add.category("");
  add.choice("adaptive_mu_globalization", "obj-constr-filter",
             {"kkt-error", "obj-constr-filter", "never-monotone-mode"},
             {"When the adaptive update falls back to monotone mode."});
  add.integer("adaptive_mu_kkterror_red_iters", 4, kNonNegative,
              {"Number of past iterations that the kkt-error globalization compares with."});
  // With a reference error of 0.01, an iterate has to reach 0.009999 to count as progress. At 1 an
  // unchanged error would already pass, and at 0 no positive error could, hence the strict bounds.
  add.number("adaptive_mu_kkterror_red_fact", 0.9999, strictly_between(0, 1),
             {"Reduction of the KKT error that counts as progress."});
  add.number("filter_margin_fact", 1e-5, kNonNegative,
             unused("Margin of the adaptive update's filter."));
  add.number("filter_max_margin", 1, kNonNegative,
             unused("Largest margin of the adaptive update's filter."));
  add.yes_no("adaptive_mu_restore_previous_iterate", "no",
             {"Return to the last good iterate when entering monotone mode."});
  // An average complementarity of 0.05 gives a barrier parameter of 0.8 * 0.05 = 0.04 on entry.
  add.number("adaptive_mu_monotone_init_factor", 0.8, kPositive,
             {"Barrier parameter on entering monotone mode, as a multiple of the average "
              "complementarity."});
  // The same four words return in `quality_function_norm_type`, where they do have an effect. The
  // two options are independent, so setting this one does not change the norm of the quality
  // function.
  add.choice("adaptive_mu_kkt_norm_type", "2-norm-squared",
             {"1-norm", "2-norm-squared", "max-norm", "2-norm"},
             idle("Norm of the KKT error in the adaptive update."));

  add.category("Linear Solver");
  add.text("hsllib", "libhsl.so", unused("Library of outside linear solvers."));
  add.text("pardisolib", "libpardiso.so", unused("Library of an outside linear solver."));

  add.category("Barrier Parameter Update");
  // `mu_strategy_fallback` speaks of "the other" strategy, which is clear only while there are
  // exactly two values. A third one would require a new rule and new text there.
  add.choice("mu_strategy", "monotone", {"monotone", "adaptive"},
             {"How the barrier parameter is updated.",
              "monotone lowers it whenever a barrier problem is solved well enough; adaptive "
              "chooses it anew in every iteration."});
  // Read only when `mu_strategy` is adaptive. The limits and search settings of these rules are in
  // `register_oracle_options`.
  add.choice("mu_oracle", "quality-function", {"probing", "loqo", "quality-function"},
             {"Rule that proposes the barrier parameter in the adaptive update."});
  add.text("fixed_mu_oracle", "", unused("Rule for the barrier parameter in monotone mode."));

  add.category("Hessian Approximation");
  // Shows the longer form of a choice: each value comes with an explanation of its own. Most rows
  // give bare words and explain them, if at all, in the description.
  add.choice("limited_memory_aug_solver", "sherman-morrison",
             {{"sherman-morrison", "use Sherman-Morrison formula"},
              {"extended", "use an extended augmented system"}},
             unused("Strategy for solving the augmented system for low-rank Hessian."));

  add.category("Line Search");
  add.choice("line_search_method", "filter", {"filter", "cg-penalty", "penalty"},
             {"Test by which the line search accepts a trial point.",
              "penalty and cg-penalty are the same method."});
}

// Selects the solution method and configures SQP. The options with the prefix `sqp_` belong to the
// active-set method alone, while the scaling rows at the end return to the problem and its KKT
// matrix.
void register_method_options(Registrar& add) {
  add.category("Undocumented");
  add.yes_no("wsmp_iterative", "no", unused("Use an iterative linear solver."));
  // All the listed names are accepted, but the stored word does not tell which solver ran. Code
  // that needs to know that must not take it from this option, nor from its default.
  add.choice("linear_solver", "ma57",
             {"ma27", "ma57", "ma77", "ma86", "ma97", "pardiso", "pardisomkl", "spral", "wsmp",
              "mumps", "custom", "orvex"},
             {"Name of the sparse linear solver.", "It has no effect: every solve uses orvex."});
  add.choice("algorithm", "interior-point", {"interior-point", "active-set-sqp"},
             {"Method that solves the nonlinear program."});
  add.choice("sqp_globalization", "filter", {"filter", "l1-elastic"}, {"How SQP accepts a step."});
  // The rule depends on whether the option was set and not on its value. Setting "exact"
  // explicitly keeps exact Hessians even with a limited-memory `hessian_approximation`, whereas
  // leaving the option out gives lbfgs there, although the default printed here is "exact".
  add.choice("sqp_hessian", "exact", {"exact", "damped-bfgs", "lbfgs"},
             {"Hessian of the SQP subproblems.",
              "Unless set, lbfgs is used when hessian_approximation is limited-memory."});
  add.integer("sqp_max_iter", 200, kNonNegative, {"Largest number of SQP iterations."});
  // The tolerances that decide when SQP has converged are the two in the rows that follow;
  // changing this one tightens nothing.
  add.number("sqp_tol", 1e-8, kPositive, idle("Overall convergence tolerance of SQP."));
  add.number("sqp_constr_viol_tol", 1e-6, kPositive,
             {"Constraint violation that SQP accepts at a solution."});
  add.number("sqp_dual_inf_tol", 1e-4, kPositive,
             {"Dual infeasibility and complementarity that SQP accepts at a solution."});
  // The three penalty rows belong together: the first gives the starting value, the second keeps
  // the parameter above the multipliers as they grow, and the third caps that growth.
  add.number("sqp_l1_penalty", 1, kPositive,
             {"Initial penalty parameter of the l1 merit function."});
  add.number("sqp_l1_penalty_safety", 0.1, kNonNegative,
             {"Margin by which the penalty parameter exceeds the multipliers."});
  add.number("sqp_l1_penalty_max", 1e10, kPositive,
             {"Largest penalty parameter of the l1 merit function."});
  // Together with the next row this bounds the backtracking. From a full step of 1, halving 39
  // times gives about 1.8e-12, which is still tried, and a fortieth time gives about 9.1e-13,
  // below the smallest step.
  add.number("sqp_bt_reduction", 0.5, strictly_between(0, 1),
             {"Factor by which SQP shortens a rejected step."});
  add.number("sqp_bt_min_alpha", 1e-12, kPositive, {"Shortest step that SQP tries."});
  add.integer("sqp_print_level", 0, between(0, 12), idle("Verbosity of SQP."));
  // Counts pairs for SQP only; the interior-point method has `limited_memory_max_history` for the
  // same purpose.
  add.integer("sqp_lbfgs_max_history", 6, at_least(1),
              {"Number of update pairs in SQP's limited-memory Hessian."});
  // Acts on the matrix before the linear solver sees it. The scaling inside the solver is a
  // separate setting, `orvex_scaling`, so both can be at work in one solve.
  add.choice(
      "linear_system_scaling", "none", {"none", "mc19", "ruiz", "slack-based"},
      {"Scaling of the KKT matrix before it reaches the linear solver.", "Only ruiz scales."});
  // The numbers that the gradient-based method uses are the `nlp_scaling_...` rows in
  // `register_scaling_and_step_options`.
  add.choice("nlp_scaling_method", "gradient-based",
             {"none", "user-scaling", "gradient-based", "equilibration-based"},
             {"How the objective and the constraints are scaled.",
              "user-scaling takes the factors of set_problem_scaling; equilibration-based means "
              "gradient-based."});
}

// Step lengths, the watchdog and the soft restoration steps. Active and unused rows alternate
// here, so read the description of a row before relying on it.
void register_line_search_options(Registrar& add) {
  add.category("Line Search");
  add.number("alpha_red_factor", 0.5, kNonNegative,
             unused("Factor by which a rejected step is shortened."));

  add.category("Undocumented");
  add.yes_no("magic_steps", "no", unused("Adjust the slacks after each step."));

  // Without this call the watchdog and step-length rows below would be listed as undocumented.
  add.category("");
  add.yes_no("accept_every_trial_step", "no",
             {"Take the first trial step without any acceptance test."});
  // The default of -1 needs a range that admits negative numbers.
  add.integer("accept_after_max_steps", -1, kAnyValue,
              unused("Number of trials after which a step is accepted anyway."));
  // A misspelt word is refused, but a listed word without a rule of its own, such as "acceptor",
  // is accepted and acts as "primal". Whoever implements one of them must also change the
  // description.
  add.choice("alpha_for_y", "primal",
             {"primal", "bound-mult", "min", "max", "full", "min-dual-infeas",
              "safer-min-dual-infeas", "primal-and-full", "dual-and-full", "acceptor"},
             {"Step length of the constraint multipliers.",
              "Values other than bound-mult, min, max and full mean primal."});
  add.number("alpha_for_y_tol", 1, kNonNegative,
             unused("Step size below which the multipliers take a full step."));
  add.number("tiny_step_tol", 2.220446049250313e-15, kNonNegative,
             unused("Relative size of a negligible step."));
  add.number("tiny_step_y_tol", 0.01, kNonNegative,
             unused("Size of a negligible multiplier step."));
  // With the defaults, ten shortened steps in a row start the watchdog, which then has three
  // iterations to prove itself. Zero is a valid trigger because it means "off"; the next row
  // starts at 1 because a trial of no iterations could not be judged.
  add.integer("watchdog_shortened_iter_trigger", 10, kNonNegative,
              {"Number of shortened steps in a row that starts the watchdog; 0 switches it off."});
  add.integer("watchdog_trial_iter_max", 3, at_least(1),
              {"Number of iterations that the watchdog tries before it goes back."});

  add.category("Restoration Phase");
  add.yes_no("expect_infeasible_problem", "no", unused("Enter restoration early."));
  add.number("expect_infeasible_problem_ctol", 1e-3, kNonNegative,
             unused("Violation below which infeasibility is no longer expected."));
  add.number("expect_infeasible_problem_ytol", 1e8, kNonNegative,
             unused("Multiplier size that starts restoration."));
  add.yes_no("start_with_resto", "no", unused("Begin with the restoration phase."));
  // With the default, a primal-dual error of 2 must fall to 1.9998 or less. Zero works as the
  // switch because no step could meet a demand for a vanishing error.
  add.number("soft_resto_pderror_reduction_factor", 0.9999, kNonNegative,
             {"Reduction of the primal-dual error that a soft restoration step must reach; 0 "
              "switches such steps off."});
  // Limits an unbroken run of soft steps, not their number over the whole solve.
  add.integer("max_soft_resto_iters", 10, kNonNegative,
              {"Largest number of soft restoration steps in a row."});
}

// All rows of this function are marked as unused: the constants of the filter, the second-order
// corrections and the penalty line search cannot be tuned through them. Giving one of them an
// effect takes a change in the solver and a plain description here.
void register_acceptance_options(Registrar& add) {
  add.category("Line Search");
  add.number("theta_max_fact", 1e4, kNonNegative,
             unused("Largest constraint violation, relative to the first."));
  add.number("theta_min_fact", 1e-4, kNonNegative,
             unused("Violation below which the objective must decrease, relative to the first."));
  add.number("eta_phi", 1e-8, kNonNegative, unused("Factor of the Armijo test."));
  add.number("delta", 1, kNonNegative, unused("Factor of the switching condition."));
  add.number("s_phi", 2.3, kNonNegative,
             unused("Exponent of the predicted decrease in the switching condition."));
  add.number("s_theta", 1.1, kNonNegative,
             unused("Exponent of the violation in the switching condition."));
  add.number("gamma_phi", 1e-8, kNonNegative,
             unused("Margin of the barrier objective in the filter."));
  add.number("gamma_theta", 1e-5, kNonNegative, unused("Margin of the violation in the filter."));
  add.number("alpha_min_frac", 0.05, kNonNegative, unused("Safety factor of the shortest step."));
  add.integer("max_soc", 4, kNonNegative, unused("Largest number of second-order corrections."));
  add.number("kappa_soc", 0.99, kNonNegative,
             unused("Reduction that a further second-order correction needs."));
  add.number("obj_max_inc", 5, kNonNegative,
             unused("Largest increase of the barrier objective, in orders of magnitude."));
  add.integer("max_filter_resets", 5, kNonNegative, unused("Largest number of filter resets."));
  add.integer("filter_reset_trigger", 5, kNonNegative,
              unused("Filter rejections in a row that reset it."));
  add.text("corrector_type", "none", unused("Kind of corrector step."));
  add.yes_no("skip_corr_if_neg_curv", "yes",
             unused("Skip the corrector under negative curvature."));
  add.yes_no("skip_corr_in_monotone_mode", "yes", unused("Skip the corrector in monotone mode."));
  add.number("corrector_compl_avrg_red_fact", 1, kNonNegative,
             unused("Complementarity reduction that a corrector needs."));
  add.integer("soc_method", 0, kNonNegative,
              unused("Right-hand side of the second-order correction."));
  // The next two briefs say "that parameter" and "it", and mean this row. Keep the three together
  // and in this order, or the documentation loses its sense.
  add.number("nu_init", 1e-6, kNonNegative,
             unused("Initial parameter of the penalty line search."));
  add.number("nu_inc", 1e-4, kNonNegative, unused("Increment of that parameter."));
  add.number("rho", 0.1, kNonNegative,
             unused("Share of the predicted decrease that it must secure."));
}

// Holds the numbers behind problem scaling, followed by single options of several categories,
// among them the main convergence tolerance `tol`.
void register_scaling_and_step_options(Registrar& add) {
  add.category("NLP Scaling");
  // The solver minimizes the scaled objective, so with -1 the values 3 and 5 become -3 and -5, and
  // the point with 5 wins. The range therefore has to admit negative factors.
  add.number("obj_scaling_factor", 1, kAnyValue,
             {"Factor on the objective.", "A negative factor maximizes."});
  // A largest gradient entry of 400 leads to the factor 100 / 400 = 0.25. A function whose entries
  // stay below 100 is left alone, since this rule only scales down.
  add.number("nlp_scaling_max_gradient", 100, kPositive,
             {"Gradient-based scaling brings larger gradient entries down to this size."});
  // Zero, the default, means that no target is set. A positive target is a size to reach and not
  // just a limit: with a target of 10, a gradient of 400 gets the factor 10 / 400 = 0.025.
  add.number("nlp_scaling_obj_target_gradient", 0, kNonNegative,
             {"When positive, the size to which the objective's gradient is scaled."});
  add.number("nlp_scaling_constr_target_gradient", 0, kNonNegative,
             {"When positive, the size to which the constraints' gradients are scaled."});
  // A floor against extreme factors: a gradient entry of 1e12 would call for 100 / 1e12 = 1e-10
  // and gets 1e-8 instead.
  add.number("nlp_scaling_min_value", 1e-8, kNonNegative, {"Smallest scaling factor."});

  add.category("Line Search");
  add.number("kappa_sigma", 1e10, kNonNegative,
             unused("Largest deviation of the bound multipliers from their central values."));
  add.yes_no("recalc_y", "no", unused("Recompute the multipliers by least squares."));
  // The word "they" in this brief means the multipliers of the row before, so the two rows must
  // stay next to each other.
  add.number("recalc_y_feas_tol", 1e-6, kNonNegative,
             unused("Violation below which they are recomputed."));

  add.category("Step Calculation");
  add.yes_no("mehrotra_algorithm", "no",
             {"Use Mehrotra's predictor-corrector method, without a line search.",
              "This suits linear and convex quadratic programs only."});

  add.category("Undocumented");
  add.yes_no("sb", "no", unused("Suppress the banner."));

  add.category("Miscellaneous");
  add.yes_no("timing_statistics", "no", unused("Measure the phases of a solve."));

  add.category("Termination");
  // Applies to the scaled error only. The unscaled limits in `register_termination_options` are
  // further conditions, so lowering `tol` alone does not tighten them.
  add.number("tol", 1e-8, kPositive, {"Convergence tolerance on the scaled optimality error."});
  add.number("s_max", 100, kNonNegative,
             unused("Multiplier size above which the optimality error is scaled."));

  add.category("NLP");
  add.number("kappa_d", 1e-5, kNonNegative, unused("Damping of variables with one bound."));

  add.category("Line Search");
  add.number("slack_move", 1.8189894035458565e-12, kNonNegative,
             {"Relative distance by which a bound moves when its slack becomes too small."});
  add.text("constraint_violation_norm_type", "1-norm",
           unused("Norm of the violation in the line search."));
}

// Two groups: the quasi-Newton Hessian, which matters when `hessian_approximation` is
// limited-memory, and the schedule by which the monotone update lowers the barrier parameter.
void register_approximation_and_barrier_options(Registrar& add) {
  add.category("Hessian Approximation");
  add.integer("limited_memory_max_history", 6, kNonNegative,
              {"Number of update pairs in the limited-memory Hessian."});
  add.choice("limited_memory_update_type", "bfgs", {"bfgs", "sr1"},
             {"Quasi-Newton formula of the limited-memory Hessian."});
  add.choice("limited_memory_initialization", "scalar1",
             {"scalar1", "scalar2", "scalar3", "scalar4", "constant"},
             unused("Rule for the diagonal of the approximation."));
  // This brief and the next two refer to the diagonal named in `limited_memory_initialization`,
  // which has to stay directly before them.
  add.number("limited_memory_init_val", 1, kNonNegative, unused("First value of that diagonal."));
  add.number("limited_memory_init_val_max", 1e8, kNonNegative,
             unused("Largest value of that diagonal."));
  add.number("limited_memory_init_val_min", 1e-8, kNonNegative,
             unused("Smallest value of that diagonal."));
  add.integer("limited_memory_max_skipping", 2, at_least(1),
              unused("Skipped updates in a row that reset the approximation."));
  add.yes_no("limited_memory_special_for_resto", "no",
             unused("Use another update during restoration."));

  add.category("Barrier Parameter Update");
  add.number("mu_init", 0.1, kPositive, {"Initial barrier parameter of the monotone update."});
  // At a barrier parameter of 0.1, the barrier problem counts as solved once its error is below 10
  // * 0.1 = 1. The demand grows stricter as the parameter falls.
  add.number("barrier_tol_factor", 10, kPositive,
             {"A barrier problem is solved once its error is below this multiple of the barrier "
              "parameter."});
  // Compare the linear rate with the power in the next row. From 0.1 they lead to 0.02 and about
  // 0.032, and from 0.01 to 0.002 and 0.001. The two are equal at 0.04, and below that the power
  // is the faster.
  add.number("mu_linear_decrease_factor", 0.2, strictly_between(0, 1),
             {"Linear rate at which the barrier parameter decreases."});
  // Strictly above 1, because a power of 1 would leave the parameter where it is.
  add.number("mu_superlinear_decrease_power", 1.5, strictly_between(1, 2),
             {"Superlinear rate at which the barrier parameter decreases."});
  add.yes_no("mu_allow_fast_monotone_decrease", "yes",
             {"Allow several decreases of the barrier parameter in one iteration."});
  add.number("tau_min", 0.99, kNonNegative, unused("Smallest fraction to the boundary."));
}

// Collects what ends an interior-point solve: limits on work and time, the tolerances of a full
// solution, the looser ones of an acceptable point, and the test for infeasibility. The SQP method
// has tolerances and an iteration limit of its own in `register_method_options`.
void register_termination_options(Registrar& add) {
  add.category("Termination");
  // Zero is a permitted limit. Reaching the limit can also trigger a second attempt, if
  // `l1_fallback_on_restoration_failure` or `mu_strategy_fallback` is switched on.
  add.integer("max_iter", 3000, kNonNegative,
              {"Largest number of iterations.",
               "A restoration phase goes on past it, up to 3000 iterations of its own; the "
               "solve ends when that phase returns."});
  // Here the registered default and the limit in force differ, so the two cases must be kept
  // apart: an option left alone stops the solve after 1e6 seconds, about 11.6 days, whereas
  // setting 1e20 explicitly removes the limit for all practical purposes.
  add.number("max_wall_time", 1e20, kPositive,
             {"Limit on the elapsed seconds of a solve.",
              "Unless set, the limit is 1e6. It bounds the whole interior-point solve, "
              "restoration included. SQP does not read it."});
  // Because all threads count, eight busy threads use up a limit of 80 seconds in about ten
  // seconds of elapsed time. In a parallel `solve_batch`, the work of the other instances counts
  // against each instance too, so the wall-time limit is the more predictable one there.
  add.number("max_cpu_time", 1e20, kPositive,
             {"Limit on the CPU seconds of a solve.",
              "Unless set, the limit is 1e6. The user CPU time of the whole process counts, on "
              "all its threads. It bounds the whole interior-point solve, restoration included. "
              "SQP does not read it."});
  add.number("dual_inf_tol", 1, kPositive, {"Unscaled dual infeasibility accepted at a solution."});
  // The value has more than one role. Besides the convergence test, it caps the relaxation by
  // `bound_relax_factor` and is the base to which `infeas_viol_kappa` applies, so a change here
  // moves those as well.
  add.number("constr_viol_tol", 1e-4, kPositive,
             {"Unscaled constraint violation accepted at a solution.",
              "No bound is relaxed by more than this."});
  add.number("compl_inf_tol", 1e-4, kPositive,
             {"Unscaled complementarity accepted at a solution."});
  // The acceptable level is looser than the full one: with the defaults, a scaled error of 5e-7 is
  // acceptable but not yet a solution, as that takes 1e-8.
  add.number("acceptable_tol", 1e-6, kPositive,
             {"Scaled optimality error of an acceptable point."});
  // The iterates must follow one another, so a single one that misses the acceptable level starts
  // the count afresh.
  add.integer("acceptable_iter", 15, kNonNegative,
              {"Number of acceptable iterates in a row that ends the solve; 0 switches this off."});
  add.number("acceptable_dual_inf_tol", 1e10, kPositive,
             {"Unscaled dual infeasibility of an acceptable point."});
  add.number("acceptable_constr_viol_tol", 0.01, kPositive,
             {"Unscaled constraint violation of an acceptable point."});
  add.number("acceptable_compl_inf_tol", 0.01, kPositive,
             {"Unscaled complementarity of an acceptable point."});
  // At the default of 1e20 practically any change passes, so this condition has a say only after
  // it has been lowered.
  add.number("acceptable_obj_change_tol", 1e20, kNonNegative,
             {"Relative change of the objective at an acceptable point."});
  add.number("diverging_iterates_tol", 1e20, kNonNegative,
             unused("Size at which the iterates count as diverging."));
  // Near a solved barrier problem the complementarity is about as large as the barrier parameter.
  // A target of 1e-3 therefore leaves it above the default `compl_inf_tol` of 1e-4, and the full
  // convergence test is then not met.
  add.number("mu_target", 0, kNonNegative,
             {"Value below which the monotone update does not lower the barrier parameter.",
              "The convergence test still asks for zero complementarity."});
  // This row and the next two form one test. With the defaults, the violation must exceed 100 *
  // 1e-4 = 0.01 while its stationarity measure is down to 1e-8, and this must hold for five
  // iterates in a row before the problem is reported as infeasible.
  add.number("infeas_stationarity_tol", 1e-8, kNonNegative,
             {"Stationarity of the constraint violation that suggests an infeasible problem."});
  add.number("infeas_viol_kappa", 100, kNonNegative,
             {"Multiple of constr_viol_tol above which a stationary violation counts."});
  // "Such iterates" refers to the two rows before, so keep the three in this order.
  add.integer(
      "infeas_max_streak", 5, kNonNegative,
      {"Number of such iterates in a row that ends the solve as infeasible; 0 switches this off."});
  // Zero switches the comparison off. A positive value does not prolong the solve by itself; it
  // changes how a finished solution is reported.
  add.number("kkt_fidelity_tol", 0, kNonNegative,
             {"When positive, a solution with a larger unscaled KKT error is reported as only "
              "acceptable."});
}

// Mixes bound relaxation, warm-start switches, promises about constant derivatives, the source of
// the Hessian and the layout of the iteration table, so the category changes often.
void register_problem_structure_options(Registrar& add) {
  add.category("NLP");
  // For a bound of 1e6 the relative distance would be 1e-8 * 1e6 = 0.01, but the cap by
  // `constr_viol_tol` cuts it to 1e-4. For a bound of 100 the distance is 1e-6 and the cap plays
  // no part.
  add.number("bound_relax_factor", 1e-8, kNonNegative,
             {"Relative distance by which all bounds are widened before the solve.",
              "No bound moves by more than constr_viol_tol. The solution may lie outside the "
              "original bounds by this much."});
  add.yes_no("honor_original_bounds", "no",
             unused("Project the solution into the unrelaxed bounds."));

  add.category("Warm Start");
  add.yes_no("warm_start_same_structure", "no",
             idle("Promise that the problem has the structure of the previous one."));
  // The distances that a warm-started point keeps from its bounds and the limit on its multipliers
  // are set in `register_warm_start_options`.
  add.yes_no("warm_start_init_point", "no",
             {"Start from the given multipliers as well as the given point."});

  add.category("NLP");
  add.yes_no("check_derivatives_for_naninf", "no",
             unused("Check derivatives for non-finite values."));
  // This and the next three rows are marked as unused, so a promise made here saves no
  // evaluations.
  add.yes_no("grad_f_constant", "no", unused("Promise a constant gradient."));
  add.yes_no("jac_c_constant", "no", unused("Promise a constant Jacobian of the equalities."));
  add.yes_no("jac_d_constant", "no", unused("Promise a constant Jacobian of the inequalities."));
  add.yes_no("hessian_constant", "no", unused("Promise a constant Hessian."));

  add.category("Hessian Approximation");
  // As with `sqp_hessian`, it matters whether the option was set. An explicit "exact" is not
  // replaced, even for a problem that has no Hessian to offer.
  add.choice("hessian_approximation", "exact", {"exact", "limited-memory"},
             {"Source of the second derivatives.",
              "Unless set, a Problem without a Hessian uses limited-memory."});
  add.text("hessian_approximation_space", "", unused("Variables that the approximation covers."));

  add.category("Output");
  add.yes_no("print_info_string", "no",
             {"Append the step's diagnostic letters to each row of the table."});
  add.choice("inf_pr_output", "original", {"internal", "original"},
             idle("Which constraint violation the table shows."));
  add.integer("print_frequency_iter", 1, at_least(1),
              idle("Iterations between rows of the table."));
  add.number("print_frequency_time", 0, kNonNegative, idle("Seconds between rows of the table."));
}

// Iterative refinement and the shifts that correct the inertia. All of these rows are marked as
// unused, so the numbers document defaults without steering the step computation.
void register_step_options(Registrar& add) {
  add.category("Step Calculation");
  add.yes_no("fast_step_computation", "no", unused("Skip the check of a step's residual."));
  add.integer("min_refinement_steps", 1, kNonNegative, unused("Fewest refinement steps."));
  add.integer("max_refinement_steps", 10, kNonNegative, unused("Most refinement steps."));
  add.number("residual_ratio_max", 1e-10, kNonNegative,
             unused("Residual ratio that ends refinement."));
  add.number("residual_ratio_singular", 1e-5, kNonNegative,
             unused("Residual ratio above which the system counts as singular."));
  add.number("residual_improvement_factor", 0.999999999, kNonNegative,
             unused("Improvement that a refinement step needs."));
  // The "that test" of the next row is this one.
  add.number("neg_curv_test_tol", 0, kNonNegative,
             unused("Curvature test in place of the inertia."));
  add.choice("neg_curv_test_reg", "yes", {"yes", "no"},
             unused("Include the regularization in that test."));
  add.number("max_hessian_perturbation", 1e20, kNonNegative,
             unused("Largest shift of the Hessian."));
  add.number("min_hessian_perturbation", 1e-20, kNonNegative,
             unused("Smallest shift of the Hessian."));
  add.number("perturb_inc_fact_first", 100, kNonNegative, unused("Growth of a first shift."));
  add.number("perturb_inc_fact", 8, kNonNegative, unused("Growth of later shifts."));
  // The 1.0 is essential: `1 / 3` would be an integer division and register 0.
  add.number("perturb_dec_fact", 1.0 / 3, kNonNegative,
             unused("Decrease of the shift between iterations."));
  add.number("first_hessian_perturbation", 1e-4, kNonNegative,
             unused("First shift of the Hessian."));
  // The next brief says "that shift" and means the one named here.
  add.number("jacobian_regularization_value", 1e-8, kNonNegative,
             unused("Factor of the constraints' shift."));
  add.number("jacobian_regularization_exponent", 0.25, kNonNegative,
             unused("Exponent of the barrier parameter in that shift."));
  add.yes_no("perturb_always_cd", "no", unused("Always shift the constraints."));
}

// Limits and search settings for the rules that `mu_oracle` chooses from. They matter only with
// the adaptive `mu_strategy`.
void register_oracle_options(Registrar& add) {
  add.category("Barrier Parameter Update");
  // A range covers one option at a time, so the catalogue does not check that `sigma_min` stays
  // below `sigma_max`. Whoever changes one has to look at the other.
  add.number("sigma_max", 100, kPositive,
             {"Largest centering parameter of the quality-function and probing oracles."});
  add.number("sigma_min", 1e-6, kNonNegative,
             {"Smallest centering parameter of the quality-function oracle."});
  add.choice("quality_function_norm_type", "2-norm-squared",
             {"1-norm", "2-norm-squared", "max-norm", "2-norm"},
             {"Norm of the terms of the quality function."});
  add.choice("quality_function_centrality", "none",
             {"none", "log", "reciprocal", "cubed-reciprocal"},
             {"Penalty on poor centrality in the quality function."});
  add.choice("quality_function_balancing_term", "none", {"none", "cubic"},
             {"Penalty on complementarity that falls faster than the infeasibilities."});
  // Each golden-section step keeps about 0.618 of the interval, so eight steps leave about 2.1
  // percent of it. The next two options can end the search earlier.
  add.integer("quality_function_max_section_steps", 8, kNonNegative,
              {"Largest number of golden-section steps on the quality function."});
  add.number("quality_function_section_sigma_tol", 0.01, kFractionBelowOne,
             {"Relative width of the interval that ends the golden-section search."});
  add.number("quality_function_section_qf_tol", 0, kFractionBelowOne,
             {"Relative spread of values that ends the golden-section search."});
  // The larger of two limits decides. With a barrier parameter of 1e-6 and a previous
  // complementarity of 1e-5, the new value would have to exceed both 0.01 and 0.1, so restoration
  // is asked for only above 0.1.
  add.number("probing_iterate_quality_factor", 10000, kNonNegative,
             {"Factor by which the complementarity must exceed both the barrier parameter and its "
              "own previous value for the probing oracle to ask for restoration."});
}

// All rows here are marked as unused. What does influence restoration is elsewhere: the soft steps
// in `register_line_search_options` and the limits on iterations and time in
// `register_termination_options`.
void register_restoration_options(Registrar& add) {
  add.category("Restoration Phase");
  add.number("required_infeasibility_reduction", 0.9, kNonNegative,
             unused("Reduction of the violation that ends restoration."));
  // Not the limit in force; the description of `max_iter` states the one that applies.
  add.integer("max_resto_iter", 3000000, kNonNegative,
              unused("Largest number of restoration iterations."));
  add.yes_no("evaluate_orig_obj_at_resto_trial", "yes",
             unused("Evaluate the objective during restoration."));
  add.number("resto_penalty_parameter", 1000, kNonNegative,
             unused("Weight of the violation in the restoration problem."));
  add.number("resto_proximity_weight", 1, kNonNegative,
             unused("Weight of the distance in the restoration problem."));
  add.number("bound_mult_reset_threshold", 1000, kNonNegative,
             unused("Size at which bound multipliers are reset after restoration."));
  add.number("constr_mult_reset_threshold", 0, kNonNegative,
             unused("Size at which constraint multipliers are reset after restoration."));
  add.number("resto_failure_feasibility_threshold", 0, kNonNegative,
             unused("Violation below which a failed restoration is not infeasibility."));
}

// Says how a warm-started point is moved away from its bounds and how its multipliers are limited.
// Points and slacks have separate pairs of options with the same meaning.
void register_warm_start_options(Registrar& add) {
  add.category("Warm Start");
  // The smaller of this distance and the fraction in the next row counts. Between bounds 0 and
  // 0.1, the fraction gives 0.001 * 0.1 = 1e-4, which wins over 1e-3; between 0 and 10 it gives
  // 0.01, and a point near the lower bound keeps 1e-3.
  add.number("warm_start_bound_push", 0.001, kPositive,
             {"Distance of a warm-started point from its bounds."});
  add.number("warm_start_bound_frac", 0.001, kPositiveUpToHalf,
             {"The same distance at most, as a fraction of the interval between two bounds."});
  add.number("warm_start_slack_bound_push", 0.001, kPositive,
             {"Distance of warm-started slacks from their bounds."});
  // "The same distance" is the one of the row before, so each fraction must directly follow its
  // push.
  add.number("warm_start_slack_bound_frac", 0.001, kPositiveUpToHalf,
             {"The same distance at most, as a fraction of the interval between two bounds."});
  add.number("warm_start_mult_bound_push", 0.001, kPositive,
             idle("Smallest warm-started bound multiplier."));
  // Zero or a negative number means no limit, which is why the range is open.
  add.number("warm_start_mult_init_max", 1e6, kAnyValue,
             {"When positive, the largest size of a warm-started multiplier."});
  add.yes_no("warm_start_entire_iterate", "no",
             idle("Take the whole iterate from the warm start."));
  // Any value that is not positive leaves the choice of the barrier parameter to the other
  // settings, and the default of 0 is such a value.
  add.number("warm_start_target_mu", 0, kAnyValue,
             {"", "When positive, the barrier parameter with which a warm start begins."});
}

// Nearly all of these rows have a default of 0 and a shared or empty description. The zeros are
// not tuned values, so do not take them as a recommendation.
void register_penalty_search_options(Registrar& add) {
  add.category("CG Penalty");
  add.number("penalty_init_max", 0, kNonNegative, kPenalty);
  add.number("penalty_init_min", 0, kNonNegative, kPenalty);
  add.number("penalty_max", 0, kNonNegative, kPenalty);
  add.number("pen_des_fact", 0, kNonNegative, kPenalty);
  add.number("kappa_x_dis", 0, kNonNegative, kPenalty);
  add.number("kappa_y_dis", 0, kNonNegative, kPenalty);
  add.number("vartheta", 0, kNonNegative, kPenalty);
  add.number("delta_y_max", 0, kNonNegative, kPenalty);
  add.number("fast_des_fact", 0, kNonNegative, kPenalty);
  add.number("pen_init_fac", 0, kNonNegative, kPenalty);
  add.yes_no("never_use_fact_cgpen_direction", "no", kPenalty);
  add.yes_no("never_use_piecewise_penalty_ls", "no", kPenalty);
  // Has a description of its own because it belongs to the penalty line search and not to the
  // method that `kPenalty` describes.
  add.number("eta_penalty", 1e-8, kNonNegative,
             unused("Share of the predicted decrease that the penalty line search needs."));
  add.number("penalty_update_infeasibility_tol", 0, kNonNegative, kPenalty);
  add.number("eta_min", 0, kNonNegative, kUndocumented);
  add.number("pen_theta_max_fact", 0, kNonNegative, kPenalty);
  add.number("penalty_update_compl_tol", 0, kNonNegative, kUndocumented);
  add.number("chi_hat", 0, kNonNegative, kUndocumented);
  add.number("chi_tilde", 0, kNonNegative, kUndocumented);
  add.number("chi_cup", 0, kNonNegative, kUndocumented);
  add.number("gamma_hat", 0, kNonNegative, kUndocumented);
  add.number("gamma_tilde", 0, kNonNegative, kUndocumented);
  add.number("epsilon_c", 0, kNonNegative, kUndocumented);
  add.number("piecewisepenalty_gamma_obj", 0, kNonNegative, kUndocumented);
  add.number("piecewisepenalty_gamma_infeasi", 0, kNonNegative, kUndocumented);
  add.number("min_alpha_primal", 0, kNonNegative, kUndocumented);
  add.number("theta_min", 0, kNonNegative, kUndocumented);
  add.number("mult_diverg_feasibility_tol", 0, kNonNegative, kPenalty);
  add.number("mult_diverg_y_tol", 0, kNonNegative, kPenalty);
}

// The rows that matter are at the top and under the heading for orvex, the solver that every solve
// uses. The groups in between are accepted without effect; for them, a range decides only which
// values are refused.
void register_linear_solver_options(Registrar& add) {
  add.category("Linear Solver");
  // Decides when scaling takes place and not which kind. As only ruiz scales, this has no bearing
  // on the other values of `linear_system_scaling`.
  add.yes_no("linear_scaling_on_demand", "yes",
             {"Scale the KKT matrix only after a solve of poor quality."});

  add.category("MA27 Linear Solver");
  add.integer("ma27_print_level", 0, kNonNegative, kOtherSolver);
  add.number("ma27_pivtol", 0, kNonNegative, kOtherSolver);
  add.number("ma27_pivtolmax", 0, kNonNegative, kOtherSolver);
  add.number("ma27_liw_init_factor", 0, kNonNegative, kOtherSolver);
  add.number("ma27_la_init_factor", 0, kNonNegative, kOtherSolver);
  add.number("ma27_meminc_factor", 0, kNonNegative, kOtherSolver);
  add.yes_no("ma27_skip_inertia_check", "no", kOtherSolver);
  add.yes_no("ma27_ignore_singularity", "no", kOtherSolver);

  add.category("MA57 Linear Solver");
  add.integer("ma57_print_level", 0, kNonNegative, kOtherSolver);
  add.number("ma57_pivtol", 0, kNonNegative, kOtherSolver);
  add.number("ma57_pivtolmax", 0, kNonNegative, kOtherSolver);
  add.number("ma57_pre_alloc", 0, kNonNegative, kOtherSolver);
  add.integer("ma57_pivot_order", 0, kNonNegative, kOtherSolver);
  add.yes_no("ma57_automatic_scaling", "no", kOtherSolver);
  add.integer("ma57_block_size", 0, kNonNegative, kOtherSolver);
  add.integer("ma57_node_amalgamation", 0, kNonNegative, kOtherSolver);
  add.integer("ma57_small_pivot_flag", 0, kNonNegative, kOtherSolver);

  add.category("ORVEX Linear Solver");
  // There are three cases: left unset, the feature is on; set to "yes", it is on; only an explicit
  // "no" turns it off. The default printed here is thus not the behaviour of an unset option, and
  // dropping a "no" with `OptionOverlay::forget` switches the feature on.
  add.yes_no("orvex_cascade_break", "no",
             {"Accept perturbed pivots in fronts that too many delayed columns reach.",
              "Unless set to no, this is on."});
  // Because the last digits change, results computed with and without it should be compared within
  // a tolerance and not bit for bit.
  add.yes_no("orvex_fma", "no",
             {"Use fused multiply-add in the factorization.",
              "This is faster on large fronts and changes the last digits of the results."});
  add.yes_no("orvex_refine", "yes", {"Refine each solve with the factor iteratively."});
  // Zero has to be in the range, as it is the switch for the test.
  add.number(
      "orvex_singular_pivot_floor", 1e-20, kNonNegative,
      {"Pivot magnitude below which the KKT matrix counts as singular; 0 switches the test off."});
  // Raising the threshold rejects more pivots, which limits growth in the factor at the price of
  // fill. The upper end of 0.5 is the usual limit for threshold pivoting on symmetric indefinite
  // matrices.
  add.number("orvex_pivtol", 1e-8, kPositiveUpToHalf,
             {"Threshold of the pivot test; larger is more stable and makes more fill."});
  // The text speaks of "the last three values", so it depends on the order of this list. Add a new
  // ordering before metis, or reword the text.
  add.choice("orvex_ordering", "auto",
             {"auto", "auto_race", "amd", "amf", "metis", "scotch", "kahip"},
             {"Fill-reducing ordering.",
              "auto chooses between the minimum-degree and minimum-fill orderings; auto_race tries "
              "several and keeps the one with the least fill. The last three values are nested "
              "dissections."});
  // Independent of `linear_system_scaling`, which works on the matrix before it arrives here.
  add.choice("orvex_scaling", "auto", {"auto", "infnorm", "mc64", "identity"},
             {"Scaling of the matrix inside the linear solver."});
  add.yes_no("orvex_infeasibility_scaling_retry", "no",
             unused("Repeat an infeasible solve with another matrix scaling."));
}

// One group for each of several solvers, all sharing the text of `kOtherSolver`. Rows with the
// same ending, such as the print levels, remain separate options, since the prefix is part of the
// name.
void register_other_solver_options(Registrar& add) {
  add.category("MA77 Linear Solver");
  // The open range admits negative levels, which the print levels of MA27, MA57 and Mumps do not.
  add.integer("ma77_print_level", 0, kAnyValue, kOtherSolver);
  add.integer("ma77_buffer_lpage", 0, kNonNegative, kOtherSolver);
  add.integer("ma77_buffer_npage", 0, kNonNegative, kOtherSolver);
  add.integer("ma77_file_size", 0, kNonNegative, kOtherSolver);
  add.integer("ma77_maxstore", 0, kNonNegative, kOtherSolver);
  add.integer("ma77_nemin", 0, kNonNegative, kOtherSolver);
  add.number("ma77_small", 0, kNonNegative, kOtherSolver);
  add.number("ma77_static", 0, kNonNegative, kOtherSolver);
  add.number("ma77_u", 0, kNonNegative, kOtherSolver);
  add.number("ma77_umax", 0, kNonNegative, kOtherSolver);
  add.text("ma77_order", "", kOtherSolver);

  add.category("MA86 Linear Solver");
  add.integer("ma86_print_level", 0, kAnyValue, kOtherSolver);
  add.integer("ma86_nemin", 0, kNonNegative, kOtherSolver);
  add.number("ma86_small", 0, kNonNegative, kOtherSolver);
  add.number("ma86_static", 0, kNonNegative, kOtherSolver);
  add.number("ma86_u", 0, kNonNegative, kOtherSolver);
  add.number("ma86_umax", 0, kNonNegative, kOtherSolver);
  add.text("ma86_scaling", "", kOtherSolver);
  add.text("ma86_order", "", kOtherSolver);

  add.category("MA97 Linear Solver");
  add.integer("ma97_print_level", 0, kAnyValue, kOtherSolver);
  add.integer("ma97_nemin", 0, kNonNegative, kOtherSolver);
  add.number("ma97_small", 0, kNonNegative, kOtherSolver);
  add.number("ma97_u", 0, kNonNegative, kOtherSolver);
  add.number("ma97_umax", 0, kNonNegative, kOtherSolver);
  add.text("ma97_scaling", "", kOtherSolver);
  add.text("ma97_scaling1", "", kOtherSolver);
  add.text("ma97_switch1", "", kOtherSolver);
  add.text("ma97_scaling2", "", kOtherSolver);
  add.text("ma97_switch2", "", kOtherSolver);
  add.text("ma97_scaling3", "", kOtherSolver);
  add.text("ma97_switch3", "", kOtherSolver);
  add.text("ma97_order", "", kOtherSolver);
  add.yes_no("ma97_dump_matrix", "no", kOtherSolver);
  add.yes_no("ma97_solve_blas3", "no", kOtherSolver);

  add.category("Mumps Linear Solver");
  add.integer("mumps_print_level", 0, kNonNegative, kOtherSolver);
  add.number("mumps_pivtol", 0, kNonNegative, kOtherSolver);
  add.number("mumps_pivtolmax", 0, kNonNegative, kOtherSolver);
  add.integer("mumps_mem_percent", 0, kNonNegative, kOtherSolver);
  add.integer("mumps_permuting_scaling", 0, kNonNegative, kOtherSolver);
  add.integer("mumps_pivot_order", 0, kNonNegative, kOtherSolver);
  add.integer("mumps_scaling", 0, kNonNegative, kOtherSolver);
  add.number("mumps_dep_tol", 0, kAnyValue, kOtherSolver);
  add.integer("mumps_mpi_communicator", 0, kAnyValue, kOtherSolver);
}

// More groups of the same sort. The two Pardiso groups repeat many endings under different
// prefixes, so a setting for one is not a setting for the other.
void register_parallel_solver_options(Registrar& add) {
  add.category("Pardiso (pardiso-project.org) Linear Solver");
  add.text("pardiso_matching_strategy", "", kOtherSolver);
  add.yes_no("pardiso_redo_symbolic_fact_only_if_inertia_wrong", "no", kOtherSolver);
  add.yes_no("pardiso_repeated_perturbation_means_singular", "no", kOtherSolver);
  add.integer("pardiso_msglvl", 0, kNonNegative, kOtherSolver);
  add.yes_no("pardiso_skip_inertia_check", "no", kOtherSolver);
  add.integer("pardiso_max_iterative_refinement_steps", 0, kAnyValue, kOtherSolver);
  add.text("pardiso_order", "", kOtherSolver);
  add.integer("pardiso_max_iter", 0, kNonNegative, kOtherSolver);
  add.number("pardiso_iter_relative_tol", 0, kNonNegative, kOtherSolver);
  add.integer("pardiso_iter_coarse_size", 0, kNonNegative, kOtherSolver);
  add.integer("pardiso_iter_max_levels", 0, kNonNegative, kOtherSolver);
  add.number("pardiso_iter_dropping_factor", 0, kNonNegative, kOtherSolver);
  add.number("pardiso_iter_dropping_schur", 0, kNonNegative, kOtherSolver);
  add.integer("pardiso_iter_max_row_fill", 0, kNonNegative, kOtherSolver);
  add.number("pardiso_iter_inverse_norm_factor", 0, kNonNegative, unused(""));
  add.yes_no("pardiso_iterative", "no", kOtherSolver);
  add.integer("pardiso_max_droptol_corrections", 0, kNonNegative, kOtherSolver);

  add.category("Pardiso (MKL) Linear Solver");
  add.text("pardisomkl_matching_strategy", "", kOtherSolver);
  add.yes_no("pardisomkl_redo_symbolic_fact_only_if_inertia_wrong", "no", kOtherSolver);
  add.yes_no("pardisomkl_repeated_perturbation_means_singular", "no", kOtherSolver);
  add.integer("pardisomkl_msglvl", 0, kNonNegative, kOtherSolver);
  add.yes_no("pardisomkl_skip_inertia_check", "no", kOtherSolver);
  add.integer("pardisomkl_max_iterative_refinement_steps", 0, kAnyValue, kOtherSolver);
  add.text("pardisomkl_order", "", kOtherSolver);

  add.category("SPRAL Linear Solver");
  add.integer("spral_cpu_block_size", 0, kNonNegative, kOtherSolver);
  add.number("spral_gpu_perf_coeff", 0, kNonNegative, kOtherSolver);
  add.yes_no("spral_ignore_numa", "no", kOtherSolver);
  add.number("spral_max_load_inbalance", 0, kNonNegative, kOtherSolver);
  add.integer("spral_min_gpu_work", 0, kNonNegative, kOtherSolver);
  add.integer("spral_nemin", 0, kNonNegative, kOtherSolver);
  add.text("spral_order", "", kOtherSolver);
  add.text("spral_pivot_method", "", kOtherSolver);
  add.integer("spral_print_level", 0, kAnyValue, kOtherSolver);
  add.text("spral_scaling", "", kOtherSolver);
  add.text("spral_scaling_1", "", kOtherSolver);
  add.text("spral_scaling_2", "", kOtherSolver);
  add.text("spral_scaling_3", "", kOtherSolver);
  add.text("spral_switch_1", "", kOtherSolver);
  add.text("spral_switch_2", "", kOtherSolver);
  add.text("spral_switch_3", "", kOtherSolver);
  add.number("spral_small", 0, kNonNegative, kOtherSolver);
  add.integer("spral_small_subtree_threshold", 0, kNonNegative, kOtherSolver);
  add.number("spral_u", 0, kNonNegative, kOtherSolver);
  add.number("spral_umax", 0, kNonNegative, kOtherSolver);
  add.yes_no("spral_use_gpu", "no", kOtherSolver);

  add.category("WSMP Linear Solver");
  add.integer("wsmp_num_threads", 0, kAnyValue, kOtherSolver);
  add.integer("wsmp_ordering_option", 0, kNonNegative, kOtherSolver);
  add.integer("wsmp_ordering_option2", 0, kNonNegative, kOtherSolver);
  add.number("wsmp_pivtol", 0, kNonNegative, kOtherSolver);
  add.number("wsmp_pivtolmax", 0, kNonNegative, kOtherSolver);
  add.integer("wsmp_scaling", 0, kNonNegative, kOtherSolver);
  add.number("wsmp_singularity_threshold", 0, kNonNegative, kOtherSolver);
  add.integer("wsmp_write_matrix_iteration", 0, kNonNegative, kOtherSolver);
  add.yes_no("wsmp_skip_inertia_check", "no", kOtherSolver);
  add.yes_no("wsmp_no_pivoting", "no", kOtherSolver);
  add.integer("wsmp_max_iter", 0, kNonNegative, kOtherSolver);
  add.number("wsmp_inexact_droptol", 0, kNonNegative, kOtherSolver);
  add.number("wsmp_inexact_fillin_limit", 0, kNonNegative, kOtherSolver);

  add.category("MA28 Linear Solver");
  add.number("ma28_pivtol", 0, kNonNegative, kOtherSolver);
}

// Configures the l1 reformulation, which is solved in passes with a growing penalty, and the two
// fallbacks that repeat a solve in another way. All three switches are off by default, so a plain
// solve runs once.
void register_l1_penalty_options(Registrar& add) {
  add.category("L1 Exact Penalty-Barrier Wrapper");
  add.yes_no("l1_exact_penalty_barrier", "no",
             {"Solve the l1 exact-penalty reformulation, which tolerates degenerate equality "
              "constraints."});
  add.number("l1_penalty_init", 1, kPositive, {"Initial penalty parameter of the reformulation."});
  add.number("l1_penalty_max", 1e6, kPositive, {"Largest penalty parameter of the reformulation."});
  // From the default start, growth by this factor alone gives 1, 8, 64, 512, 4096, 32768 and
  // 262144. The eighth pass would need 2097152 and is held at the maximum of 1e6. A factor of 1 is
  // permitted and leaves the parameter unchanged by this rule.
  add.number("l1_penalty_increase_factor", 8, at_least(1),
             {"Factor by which the penalty parameter grows between passes."});
  add.integer("l1_penalty_max_outer_iter", 8, at_least(1), {"Largest number of passes."});
  // The slacks are added up before the comparison: two slacks of 6e-7 each sum to 1.2e-6 and miss
  // the default, although each alone would meet it.
  add.number("l1_slack_tol", 1e-6, kPositive,
             {"Sum of the penalty slacks at which a point counts as feasible."});
  // Lets the penalty grow faster than the fixed factor does: after a pass whose largest multiplier
  // is 500, the next parameter reaches 10 * 500 = 5000, subject to the maximum.
  add.number("l1_steering_factor", 10, kPositive,
             {"Multiple of the largest multiplier that the next penalty parameter reaches."});
  // Takes precedence over `mu_strategy_fallback` when the problem has constraints. If the second
  // attempt fails, the outcome of the standard solve stands.
  add.yes_no(
      "l1_fallback_on_restoration_failure", "no",
      {"Try the l1 reformulation when the standard solve does not fully converge.",
       "It follows a failed restoration, detected infeasibility, too few degrees of freedom, the "
       "iteration limit or an only acceptable point, and its result counts only if it succeeds."});
  // With both fallbacks on, this one therefore serves problems without constraints.
  add.yes_no("mu_strategy_fallback", "no",
             {"Try the other mu_strategy after the iteration limit or an only acceptable point.",
              "With constraints, l1_fallback_on_restoration_failure takes its place."});
}

// All of these rows are marked as unused, so switching on `run_sens` starts no computation after
// the solve.
void register_sensitivity_options(Registrar& add) {
  add.category("sVOZIZ");
  add.integer("n_sens_steps", 0, kNonNegative, unused("Number of sensitivity steps."));
  add.yes_no("compute_red_hessian", "no", unused("Compute the reduced Hessian."));
  add.yes_no("run_sens", "no", unused("Compute sensitivities after the solve."));
  add.yes_no("sens_boundcheck", "no", unused("Keep sensitivity steps within the bounds."));
  // "That check" is the one of the row before.
  add.number("sens_bound_eps", 1e-9, kNonNegative, unused("Tolerance of that check."));
  add.number("sens_max_pdpert", 1e-3, kNonNegative,
             unused("Largest regularization that sensitivities tolerate."));
  add.yes_no("rh_eigendecomp", "no", unused("Decompose the reduced Hessian."));
}

// Registered through a registrar of its own, so a refused row is reported as part of "Presolve".
// The rows share one text, which says that they have no effect.
void register_presolve_options(Registrar& add) {
  add.category("NLP Presolve");
  add.yes_no("presolve", "no", kPresolve);
  add.yes_no("presolve_bound_tightening", "no", kPresolve);
  add.yes_no("presolve_redundant_constraint_removal", "no", kPresolve);
  add.yes_no("presolve_linear_eq_reduction", "no", kPresolve);
  add.yes_no("presolve_licq_check", "no", kPresolve);
  add.text("presolve_licq_action", "", kPresolve);
  add.integer("presolve_print_level", 0, kNonNegative, kPresolve);
  add.integer("presolve_max_passes", 0, kNonNegative, kPresolve);
  add.yes_no("presolve_warm_z_bounds", "no", kPresolve);
  add.number("presolve_bound_mult_init_val", 0, kNonNegative, kPresolve);
  add.yes_no("presolve_auxiliary", "no", kPresolve);
  add.number("presolve_auxiliary_tol", 0, kNonNegative, kPresolve);
  add.integer("presolve_auxiliary_max_block_dim", 0, kNonNegative, kPresolve);
  add.number("presolve_auxiliary_wall_time_fraction", 0, kNonNegative, kPresolve);
  add.text("presolve_auxiliary_coupling", "", kPresolve);
  add.yes_no("presolve_auxiliary_diagnostics", "no", kPresolve);
  add.yes_no("presolve_fbbt", "no", kPresolve);
  add.number("fbbt_tol", 0, kNonNegative, kPresolve);
  add.integer("fbbt_max_iter", 0, kNonNegative, kPresolve);
  add.integer("fbbt_max_constraints", 0, kNonNegative, kPresolve);
}

// A new `register_...` function has to be called from here, or its rows never reach the registry.
// Each function sets a category before its first row, so none inherits the last category of the
// function before it; keep to that when adding one.
void register_documented_options(Registrar& add) {
  register_output_options(add);
  register_problem_options(add);
  register_strategy_options(add);
  register_method_options(add);
  register_line_search_options(add);
  register_acceptance_options(add);
  register_scaling_and_step_options(add);
  register_approximation_and_barrier_options(add);
  register_termination_options(add);
  register_problem_structure_options(add);
  register_step_options(add);
  register_oracle_options(add);
  register_restoration_options(add);
  register_warm_start_options(add);
  register_penalty_search_options(add);
  register_linear_solver_options(add);
  register_other_solver_options(add);
  register_parallel_solver_options(add);
  register_l1_penalty_options(add);
  register_sensitivity_options(add);
}

// Both registrars refer to the same local registry and differ only in the name used in a failure
// message. They are not used after the return, so the reference they hold does not matter once the
// registry has been handed over.
RegisteredOptions make_catalogue() {
  RegisteredOptions registry;
  Registrar documented(registry, "Documented");
  register_documented_options(documented);
  Registrar presolve(registry, "Presolve");
  register_presolve_options(presolve);
  // Clears the category, so that the finished registry does not stay set to "NLP Presolve".
  registry.set_registering_category("");
  return registry;
}

}  // namespace

// The language makes the initialization of a local static safe under concurrent first calls: one
// thread builds the table and the others wait. After that it is only reachable as const, so
// threads can read it without a lock, and the reference stays valid until the process ends.
const RegisteredOptions& option_catalogue() {
  // Never destroyed: other threads may still solve while the process exits.
  static const RegisteredOptions& catalogue = *new RegisteredOptions(make_catalogue());
  return catalogue;
}

}  // namespace tarsel
