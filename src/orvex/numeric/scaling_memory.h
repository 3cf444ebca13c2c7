#pragma once

#include <optional>
#include <vector>

#include "orvex/numeric/ldlt_settings.h"
#include "orvex/numeric/numeric_factor.h"
#include "orvex/scaling/dominance.h"
#include "orvex/scaling/scaling.h"

namespace orvex {

/// What a solver has learnt about scaling the matrices of one pattern: what `Auto` came to, whether
/// the matching helps against zero pivots, and matching-based factors that may serve again.
class ScalingMemory {
 public:
  /// How to scale these values. The request may borrow from the settings and from this object.
  [[nodiscard]] ScalingRequest request(const CscMatrix& matrix, const LdltSettings& settings) const;

  /// Whether a factorization is worth repeating with the matching-based scaling.
  [[nodiscard]] bool wants_matching_retry(const LdltSettings& settings, const ScalingRequest& used,
                                          const Inertia& inertia) const;

  /// Notes whether that retry left fewer zero pivots.
  void record_retry(bool helped);

  /// Learns from the factorization that was kept. Matching-based factors are forgotten once a
  /// matrix that reused them delays many more columns than the one that they were computed for.
  void record(const CscMatrix& matrix, const LdltSettings& settings, const ScalingRequest& used,
              const NumericFactor& factor);

 private:
  struct Mc64ScalingCache {
    std::vector<double> scale;
    ValueBoundBaseline baseline;
    std::size_t delayed = 0;  ///< The columns that the factorization which computed them delayed.
  };

  [[nodiscard]] static bool outgrown(const Mc64ScalingCache& cache, const NumericFactor& factor);

  std::optional<ScalingStrategy> resolved_;
  std::optional<Mc64ScalingCache> cache_;
  bool retry_rejected_ = false;
  bool delayed_before_ = false;  ///< Equilibration delayed half of the columns of a matrix.
};

}  // namespace orvex
