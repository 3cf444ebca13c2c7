/*
 * Groups the choices of an interior-point run in one plain value: selectors sit next to the
 * settings of the strategies they choose between. Settings for both barrier updates and both ways
 * of starting are present whatever the selectors say, so switching a selector needs no other
 * member to be created.
 */
#pragma once

#include <cstdint>

#include "tarsel/algorithm/hessian/lim_mem_quasi_newton_updater.h"
#include "tarsel/algorithm/init/default_iterate_initializer.h"
#include "tarsel/algorithm/init/warm_start_iterate_initializer.h"
#include "tarsel/algorithm/iteration_output.h"
#include "tarsel/algorithm/line_search/backtracking_line_search.h"
#include "tarsel/algorithm/mu/adaptive_mu_update.h"
#include "tarsel/algorithm/mu/monotone_mu_update.h"
#include "tarsel/algorithm/opt_error_conv_check.h"

namespace tarsel {

// A reference parameter needs no full definition here.
class OptionsList;

enum class MuStrategy : std::uint8_t { Monotone, Adaptive };
enum class HessianApproximation : std::uint8_t { Exact, LimitedMemory };
enum class LineSearchMethod : std::uint8_t { Filter, CgPenalty, Penalty };
enum class LinearSystemScaling : std::uint8_t { None, Ruiz, Mc19 };

/// Which strategies an interior-point run uses, and the settings of each.
struct AlgorithmOptions {
  // Assigning this by hand changes no other member; the defaults that go with it, such as
  // `DefaultIterateInitializer::Settings::for_mehrotra()`, are separate values.
  bool mehrotra_algorithm = false;

  MuStrategy mu_strategy = MuStrategy::Monotone;
  MonotoneMuUpdate::Settings monotone_mu;
  AdaptiveMuUpdate::Settings adaptive_mu;

  HessianApproximation hessian_approximation = HessianApproximation::Exact;
  LimMemQuasiNewtonUpdater::Settings limited_memory;

  LineSearchMethod line_search_method = LineSearchMethod::Filter;
  BacktrackingLineSearch::Settings line_search;

  LinearSystemScaling linear_system_scaling = LinearSystemScaling::None;
  bool linear_scaling_on_demand = true;

  bool warm_start_init_point = false;
  // Its `exact_hessian` flag defaults to true, which matches `HessianApproximation::Exact` above;
  // a limited-memory run needs it false.
  DefaultIterateInitializer::Settings cold_start;
  WarmStartIterateInitializer::Settings warm_start;

  OptErrorConvCheck::Settings convergence;
  OrigIterationOutput::Settings output;

  /// The defaults above, or those of Mehrotra's method if it is on, under what the user has set.
  [[nodiscard]] static AlgorithmOptions from_options_list(const OptionsList& options);
};

}  // namespace tarsel
