#include "orvex/numeric/scaling_memory.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace orvex {
namespace {

using Kind = ScalingOutcome::Kind;

/// How many more columns reused factors may let the pivots delay than the factorization that
/// computed them.
constexpr double kAllowedDelayGrowth = 2.0;
/// Up to so many delays per column of the matrix, summed over the fronts, reused factors are not
/// blamed for them.
constexpr double kFewDelaysPerColumn = 1.0;

/// A matching costs about as much as computing 2 to 30 entries of L for every entry of the matrix
/// (2 on random saddle points of low degree, near 30 where its searches run long), so it pays only
/// where the factor holds many more entries than the matrix.
constexpr std::size_t kCostlyFill = 16;

constexpr double kUnitRoundoff = 0x1p-53;
/// A backward error of half of the digits.
constexpr double kAccurateSolve = 0x1p-26;

}  // namespace

// The dominance test weighs each row against its diagonal alone. It cannot tell that pivots which
// passed with fresh factors now fail the threshold test, as tiny diagonals do late in an interior
// point; the delayed columns tell.
bool ScalingMemory::outgrown(const Kept& kept, const NumericFactor& factor) {
  const double few = kFewDelaysPerColumn * static_cast<double>(factor.n());
  const double allowed = std::max(kAllowedDelayGrowth * static_cast<double>(kept.delayed), few);
  return static_cast<double>(factor.statistics.total_delayed) > allowed;
}

// Equilibration under which half of the columns or more were delayed did not suit these values,
// whatever it did for earlier ones. Choosing again costs a matching, which pays only where the
// factor holds many more entries than the matrix.
bool ScalingMemory::delayed_much(const CscMatrix& matrix, const NumericFactor& factor) {
  const FactorStatistics& totals = factor.statistics;
  return !factor.scaling_outcome.matched &&
         2 * totals.total_delayed >= static_cast<std::size_t>(matrix.n()) &&
         totals.factor_nnz >= kCostlyFill * static_cast<std::size_t>(matrix.nnz());
}

bool ScalingMemory::solves_accurately(const CscMatrix& matrix, const NumericFactor& factor) {
  double largest = 0.0;
  for (const double value : matrix.values()) largest = std::max(largest, std::abs(value));
  return kUnitRoundoff * factor.largest_unscaled_sum() <= kAccurateSolve * largest;
}

// The matching scales a tiny diagonal that it pairs with itself up to 1, and its pivot, taken
// before the rows beside it, leaves them sums whose rounding, in the units of the matrix, can be
// far beyond that: where the solves go without refinement and these delays bought solves that
// keep half of the digits, equilibration stays.
bool ScalingMemory::chooses_again(const CscMatrix& matrix, const LdltSettings& settings,
                                  const NumericFactor& factor) {
  return delayed_much(matrix, factor) &&
         !(settings.unrefined_solves && solves_accurately(matrix, factor));
}

ScalingRequest ScalingMemory::request(const LdltSettings& settings) const {
  const bool settled = settings.scaling == ScalingStrategy::Auto && resolved_;
  return {.strategy = settled ? *resolved_ : settings.scaling,
          .external = settings.external_scaling,
          .kept = kept_ ? &kept_->scaling : nullptr,
          .weak_choice = settled ? std::nullopt : weak_choice_,
          .delayed_before = delayed_before_,
          .delays_overrule = delayed_before_ && !delays_retry_rejected_,
          .arrows_only = settled_unless_arrow_};
}

// Delays that at least doubled the factor that the analysis planned, and added as many entries as a
// costly matching, cost more than the matching, which pairs the failing pivots off, would for every
// later matrix that delays as much. Both measures are counts of entries, free of units.
bool ScalingMemory::outgrew_plan(const CscMatrix& matrix, const NumericFactor& factor,
                                 std::size_t planned_nnz) {
  const std::size_t actual = factor.statistics.factor_nnz;
  if (planned_nnz == 0 || actual <= planned_nnz) return false;
  const std::size_t grown = actual - planned_nnz;
  return grown >= planned_nnz && grown >= kCostlyFill * static_cast<std::size_t>(matrix.nnz());
}

std::size_t ScalingMemory::trial_entries(const CscMatrix& matrix, std::size_t planned_nnz) {
  const std::size_t costly = kCostlyFill * static_cast<std::size_t>(matrix.nnz());
  return planned_nnz + std::max(planned_nnz, costly);
}

std::optional<ScalingRequest> ScalingMemory::retry_after_delays(const CscMatrix& matrix,
                                                                const LdltSettings& settings,
                                                                const NumericFactor& factor,
                                                                std::size_t planned_nnz) const {
  const ScalingOutcome& outcome = factor.scaling_outcome;
  if (settings.scaling != ScalingStrategy::Auto || outcome.matched) return std::nullopt;
  const ScalingRequest choose_again{.strategy = settings.scaling,
                                    .external = settings.external_scaling,
                                    .delayed_before = true,
                                    .delays_overrule = true};
  if (!delays_retry_rejected_ && !delayed_before_ && outcome.weak_diagonals &&
      outcome.kind == Kind::FellBack && delayed_much(matrix, factor)) {
    return choose_again;
  }
  if (settings.retry_doubtful_pivots && !delays_retry_rejected_ && !delayed_before_ &&
      !outcome.weak_diagonals && outcome.kind == Kind::AsAsked &&
      weak_after_delays(outcome.weak_share) && chooses_again(matrix, settings, factor)) {
    return choose_again;
  }
  // Whatever the weak rows say, the matching is what pairs delayed pivots off.
  if (!fill_retry_rejected_ && outgrew_plan(matrix, factor, planned_nnz)) {
    return ScalingRequest{.strategy = ScalingStrategy::Mc64Symmetric};
  }
  return std::nullopt;
}

bool ScalingMemory::retry_helped(const ScalingRequest& retry, const NumericFactor& first,
                                 const NumericFactor& second) {
  const FactorStatistics& before = first.statistics;
  const FactorStatistics& after = second.statistics;
  if (retry.strategy == ScalingStrategy::Mc64Symmetric) return after.factor_nnz < before.factor_nnz;
  return after.total_delayed < before.total_delayed;
}

void ScalingMemory::record_retry_after_delays(const ScalingRequest& retry, bool helped) {
  if (retry.strategy == ScalingStrategy::Mc64Symmetric) {
    fill_retry_rejected_ = !helped;
    if (!helped) return;
    resolved_ = ScalingStrategy::Mc64Symmetric;
    weak_choice_.reset();
    return;
  }
  delays_retry_rejected_ = !helped;
  delayed_before_ = true;
  resolved_.reset();
  weak_choice_.reset();
}

bool ScalingMemory::wants_matching_retry(const LdltSettings& settings, const ScalingOutcome& used,
                                         const Inertia& inertia) const {
  return inertia.zero > 0 && settings.scaling == ScalingStrategy::Auto && !used.matched &&
         !retry_rejected_;
}

void ScalingMemory::record_retry(bool helped) {
  retry_rejected_ = !helped;
  // It settles `Auto` only if the first matrix of the pattern has not.
  if (helped && !resolved_ && !weak_choice_) resolved_ = ScalingStrategy::Mc64Symmetric;
}

void ScalingMemory::settle(const ScalingOutcome& outcome) {
  // Equilibration factors of small spread suit an arrow, but only for these values: late in an
  // interior point its barrier entries spread, and so do its factors. Later arrows of the pattern
  // are judged again, as a new handle would judge them. A matrix of the pattern that is no arrow
  // settles equilibration: zeros among the first values made the shape.
  if (outcome.kind == Kind::FellBack && outcome.fallback == ScalingOutcome::Fallback::SmallSpread &&
      !outcome.weak_diagonals) {
    settled_unless_arrow_ = true;
    return;
  }
  if (std::exchange(settled_unless_arrow_, false) && outcome.kind == Kind::AsAsked &&
      !outcome.matched) {
    resolved_ = ScalingStrategy::InfNorm;
    return;
  }
  if (outcome.kind == Kind::AsAsked && (!outcome.matched || outcome.weak_diagonals)) {
    // The share where the choice was made stays until the choice changes.
    if (!weak_choice_ || weak_choice_->matching != outcome.matched) {
      weak_choice_ = {outcome.matched, outcome.weak_share};
    }
    return;
  }
  weak_choice_.reset();
  resolved_ = outcome.matched                  ? ScalingStrategy::Mc64Symmetric
              : outcome.kind == Kind::Identity ? ScalingStrategy::Identity
                                               : ScalingStrategy::InfNorm;
}

void ScalingMemory::record(const CscMatrix& matrix, const LdltSettings& settings,
                           const NumericFactor& factor, bool retried) {
  const ScalingOutcome& outcome = factor.scaling_outcome;
  const FactorStatistics& totals = factor.statistics;
  // A retry's factors tell what the matching does against zero pivots, not what `Auto` chose, and
  // they are not kept: only a matching that `Auto` or the settings chose serves again.
  if (retried) {
    kept_.reset();
    return;
  }
  if (settings.scaling == ScalingStrategy::Auto && !resolved_) settle(outcome);
  if (outcome.kept) {
    if (outgrown(*kept_, factor)) kept_.reset();
    return;
  }

  // The next factorization chooses again with fewer weak diagonals.
  if (chooses_again(matrix, settings, factor)) {
    delayed_before_ = true;
    weak_choice_.reset();
    if (resolved_ == ScalingStrategy::InfNorm) resolved_.reset();
  }

  // The factors of a partial matching are not kept: reused, they would hide the singularity.
  kept_.reset();
  if (outcome.kind != Kind::AsAsked || !outcome.matched) return;
  std::vector<double> scale = factor.input_scale();
  ValueBoundBaseline baseline = value_bound_baseline(matrix, scale);
  kept_ = {{std::move(scale), std::move(baseline)}, totals.total_delayed};
}

}  // namespace orvex
