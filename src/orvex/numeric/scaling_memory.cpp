#include "orvex/numeric/scaling_memory.h"

namespace orvex {
namespace {

using Kind = ScalingOutcome::Kind;

ScalingStrategy strategy_behind(Kind kind, const CscMatrix& matrix) {
  if (kind == Kind::Identity) return ScalingStrategy::Identity;
  const bool matched =
      kind == Kind::Unmatched || (kind == Kind::AsAsked && auto_prefers_mc64(matrix));
  return matched ? ScalingStrategy::Mc64Symmetric : ScalingStrategy::InfNorm;
}

}  // namespace

ScalingRequest ScalingMemory::request(const CscMatrix& matrix, const LdltSettings& settings) const {
  if (cache_ && cache_->baseline.holds_for(matrix, cache_->scale)) {
    return {ScalingStrategy::External, cache_->scale};
  }
  return {resolved_.value_or(settings.scaling), settings.external_scaling};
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
  if (settings.scaling == ScalingStrategy::Auto && !resolved_) {
    resolved_ = strategy_behind(kind, matrix);
  }
  if (used.strategy == ScalingStrategy::External) return;

  // The factors of a partial matching are not kept: reused, they would hide the singularity.
  cache_.reset();
  if (kind != Kind::AsAsked) return;
  if (used.strategy == ScalingStrategy::Mc64Symmetric ||
      (used.strategy == ScalingStrategy::Auto && auto_prefers_mc64(matrix))) {
    std::vector<double> scale = factor.input_scale();
    ValueBoundBaseline baseline = value_bound_baseline(matrix, scale);
    cache_ = {std::move(scale), std::move(baseline)};
  }
}

}  // namespace orvex
