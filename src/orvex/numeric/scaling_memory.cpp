#include "orvex/numeric/scaling_memory.h"

#include <algorithm>

namespace orvex {
namespace {

using Kind = ScalingOutcome::Kind;

/// How many more columns reused factors may let the pivots delay than the factorization that
/// computed them.
constexpr double kAllowedDelayGrowth = 2.0;
/// Up to so many delays per column of the matrix, summed over the fronts, reused factors are not
/// blamed for them.
constexpr double kFewDelaysPerColumn = 1.0;

/// A factor with fewer entries per entry of its matrix costs little more than a matching.
constexpr std::size_t kCostlyFill = 16;

/// Whether the factors came from the matching.
bool took_matching(const ScalingRequest& used, Kind kind, const CscMatrix& matrix) {
  if (used.strategy == ScalingStrategy::Mc64Symmetric) return true;
  if (used.strategy != ScalingStrategy::Auto) return false;
  return kind == Kind::Unmatched ||
         (kind == Kind::AsAsked && auto_prefers_mc64(matrix, used.delayed_before));
}

/// What `Auto` came to for this pattern.
ScalingStrategy strategy_behind(Kind kind, bool matched) {
  if (matched) return ScalingStrategy::Mc64Symmetric;
  return kind == Kind::Identity ? ScalingStrategy::Identity : ScalingStrategy::InfNorm;
}

}  // namespace

// The dominance test weighs each row against its diagonal alone. It cannot tell that pivots which
// passed with fresh factors now fail the threshold test, as tiny diagonals do late in an interior
// point; the delayed columns tell.
bool ScalingMemory::outgrown(const Mc64ScalingCache& cache, const NumericFactor& factor) {
  const double few = kFewDelaysPerColumn * static_cast<double>(factor.n());
  const double allowed = std::max(kAllowedDelayGrowth * static_cast<double>(cache.delayed), few);
  return static_cast<double>(factor.statistics.total_delayed) > allowed;
}

ScalingRequest ScalingMemory::request(const CscMatrix& matrix, const LdltSettings& settings) const {
  if (cache_ && cache_->baseline.holds_for(matrix, cache_->scale)) {
    return {ScalingStrategy::External, cache_->scale};
  }
  return {.strategy = resolved_.value_or(settings.scaling),
          .external = settings.external_scaling,
          .delayed_before = delayed_before_};
}

bool ScalingMemory::wants_matching_retry(const LdltSettings& settings, const ScalingRequest& used,
                                         const Inertia& inertia) const {
  return inertia.zero > 0 && settings.scaling == ScalingStrategy::Auto &&
         used.strategy != ScalingStrategy::Mc64Symmetric && !retry_rejected_;
}

void ScalingMemory::record_retry(bool helped) {
  retry_rejected_ = !helped;
  if (helped && !resolved_) resolved_ = ScalingStrategy::Mc64Symmetric;
}

void ScalingMemory::record(const CscMatrix& matrix, const LdltSettings& settings,
                           const ScalingRequest& used, const NumericFactor& factor) {
  const Kind kind = factor.scaling_outcome.kind;
  const bool matched = took_matching(used, kind, matrix);
  if (settings.scaling == ScalingStrategy::Auto && !resolved_) {
    resolved_ = strategy_behind(kind, matched);
  }
  if (used.strategy == ScalingStrategy::External) {
    if (cache_ && outgrown(*cache_, factor)) cache_.reset();
    return;
  }

  // Equilibration under which half of the columns or more were delayed did not suit these values,
  // whatever it did for earlier ones, and the next factorization chooses again. That costs a
  // matching, which pays only where the factor holds many more entries than the matrix.
  const FactorStatistics& totals = factor.statistics;
  if (!matched && 2 * totals.total_delayed >= static_cast<std::size_t>(matrix.n()) &&
      totals.factor_nnz >= kCostlyFill * static_cast<std::size_t>(matrix.nnz())) {
    delayed_before_ = true;
    if (resolved_ == ScalingStrategy::InfNorm) resolved_.reset();
  }

  // The factors of a partial matching are not kept: reused, they would hide the singularity.
  cache_.reset();
  if (kind != Kind::AsAsked || !matched) return;
  std::vector<double> scale = factor.input_scale();
  ValueBoundBaseline baseline = value_bound_baseline(matrix, scale);
  cache_ = {std::move(scale), std::move(baseline), factor.statistics.total_delayed};
}

}  // namespace orvex
