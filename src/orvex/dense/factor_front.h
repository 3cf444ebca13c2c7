#pragma once

#include <optional>
#include <span>

#include "orvex/dense/front.h"
#include "orvex/dense/lazy_front.h"
#include "orvex/dense/pivot_settings.h"
#include "orvex/sparse/inertia.h"

namespace orvex {

/// What the pivoting met in one front.
struct PivotCounts {
  Inertia inertia;
  Index rook_rescues = 0;
  Index n_perturbed = 0;  ///< Pivots whose value was replaced.
  /// Pivots forced because the front may not delay: taken below the threshold with their sign, or
  /// lifted to the floor. Those taken as zeros are counted as zeros, and here too unless they and
  /// their columns were exactly zero: rounding may have hidden their signs.
  Index forced = 0;
  /// A pivot was replaced or accepted below the threshold, or an entry of L exceeds 10⁶.
  bool pivots_modified = false;
};

/// The leading rows of a front that are fully summed, and what may be done with them.
struct FrontTask {
  /// One label per fully summed row. They come back in pivot order, the delayed ones last.
  std::span<Index> candidates;
  double* factor_storage = nullptr;  ///< Room for `FrontFactor::capacity()` values.
  bool may_delay = false;
  /// The leading candidates that are delayed again without a test, since a later stage of the same
  /// front tests them with more pivots behind them. They require `may_delay`.
  Index deferred = 0;
  /// The leading candidates that were carried in from an inherited front and are tested after the
  /// others, in their order, as in a front that was gathered anew.
  Index carried = 0;
  /// Candidates delayed by the children, which are likely to be delayed again.
  Index delayed_in = 0;
};

struct FactoredFront {
  FrontFactor factor;
  PivotCounts counts;
};

/// Eliminates as many candidates as can be with 1×1 and 2×2 pivots, as one stage of the front:
/// P·F·Pᵀ = L·D·Lᵀ + C. Once the front is finished, its trailing part is the contribution block C.
///
/// The pivots follow Bunch and Kaufman, with threshold tests and a short rook search for columns
/// that fail them. A column that still fails is delayed or, if that is not allowed, accepted as it
/// is, replaced or counted as zero.
[[nodiscard]] FactoredFront factor_front(LazyFront& front, const FrontTask& task,
                                         const PivotSettings& settings);

/// The same for a front with one candidate and nothing outside its `column`, if the diagonal entry
/// passes the threshold test as it is. The contribution block, −l·d·lᵀ, is not formed.
[[nodiscard]] std::optional<FactoredFront> factor_lone_column(std::span<const double> column,
                                                              double* factor_storage,
                                                              const PivotSettings& settings);

}  // namespace orvex
