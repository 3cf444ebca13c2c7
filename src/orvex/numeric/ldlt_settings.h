#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "orvex/dense/pivot_settings.h"
#include "orvex/scaling/strategy.h"
#include "orvex/symbolic/ordering_method.h"
#include "orvex/symbolic/symbolic_params.h"

namespace orvex {

/// Everything that configures an `LdltSolver`.
struct LdltSettings {
  /// The drivers raise `pivot_floor` and set `static_delta` for each matrix.
  PivotSettings pivoting;

  /// Cascade-break: a supernode that receives more delayed columns than its capacity, and whose
  /// front they take beyond `delayed_front_bytes`, delays no further, and so may take pivots small
  /// enough to spoil the factor and its inertia. Without it the factorization fails at the first
  /// front over its capacity with `DelayBudgetExceeded`.
  bool cascade_break = true;
  /// The magnitude to which cascade-break forces a zero pivot; absent, it counts as zero.
  std::optional<double> cascade_break_floor = 1e-10;
  /// The storage of a front, its delayed columns included, beyond which it cascade-breaks rather
  /// than delay them further, in bytes. The front itself holds them, and a root, which delays
  /// nothing, is not bounded. A front below it takes every column that its children delay, as the
  /// last resort only bounds memory.
  double delayed_front_bytes = 4e9;
  /// Shown by the `ORVEX_AUTO_CB_DEBUG` line, which is written only when this is present.
  std::optional<double> auto_cb_beta;

  /// Static pivoting: pivots below this fraction of ‖S·A·S‖∞ are raised to it.
  std::optional<double> static_pivot;

  ScalingStrategy scaling = ScalingStrategy::Auto;
  std::vector<double> external_scaling;  ///< The factors of `ScalingStrategy::External`.
  bool warn_partial_singular = false;    ///< Report an incomplete matching on standard error.

  OrderingMethod ordering = OrderingMethod::Auto;
  SymbolicParams symbolic_params;
  /// A larger ratio of the extreme pivots makes the solver analyse again with compression.
  std::optional<double> pivot_ratio_limit = 1e24;
  /// Analyse again once the weak rows have moved by a fifth of all rows from those of the values
  /// that the analysis paired columns for, as a new solver would. A new analysis orders the pivots
  /// anew, which can change the path of an interior point that reads only the factor's solves.
  bool follow_weak_rows = false;
  /// Factor an equilibrated matrix again with the matching where pivots are no larger than the
  /// rounding of their updates, so that the count rests on pivots whose signs are sure. Off, such
  /// pivots are not counted. On, values whose delays make the next matrices choose the scaling
  /// again are factored again at once as they would be then, so that they take one status.
  bool retry_doubtful_pivots = false;
  /// The solves will go without refinement. An equilibration that delays half of the columns is
  /// then kept for the next matrices while its solves keep half of the digits, rather than giving
  /// way to the matching, whose pivot order can lose more of them.
  bool unrefined_solves = false;

  bool parallel = true;
  std::uint64_t min_par_flops = 10'000'000;  ///< Less estimated work stays on the calling thread.
};

}  // namespace orvex
