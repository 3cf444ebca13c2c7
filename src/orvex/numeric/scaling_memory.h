#pragma once

#include <optional>
#include <vector>

#include "orvex/numeric/ldlt_settings.h"
#include "orvex/numeric/numeric_factor.h"
#include "orvex/scaling/scaling.h"

namespace orvex {

/// What a solver has learnt about scaling the matrices of one pattern: what `Auto` came to, and for
/// what reason, whether the matching helps against zero pivots, whether equilibration delayed
/// much, and matching-based factors that may serve again.
class ScalingMemory {
 public:
  /// How to scale the next matrix. The request may borrow from the settings and from this object.
  [[nodiscard]] ScalingRequest request(const LdltSettings& settings) const;

  /// Whether a factorization is worth repeating with the matching-based scaling.
  [[nodiscard]] bool wants_matching_retry(const LdltSettings& settings, const ScalingOutcome& used,
                                          const Inertia& inertia) const;

  /// Notes whether that retry left fewer zero pivots.
  void record_retry(bool helped);

  /// Whether equilibration, which `Auto` took against the weak diagonals of these values for an
  /// objection to the matching, delayed so much that the matching is worth a try on them at once.
  [[nodiscard]] bool wants_retry_after_delays(const CscMatrix& matrix, const LdltSettings& settings,
                                              const NumericFactor& factor) const;

  /// The request of that retry.
  [[nodiscard]] ScalingRequest retry_after_delays(const LdltSettings& settings) const;

  /// Notes whether that retry delayed fewer columns. If not, the objections stand from then on.
  void record_retry_after_delays(bool helped);

  /// Learns from the factorization that was kept, `retried` if it is that of a retry which helped.
  /// Matching-based factors are forgotten once a matrix that reused them delays many more columns
  /// than the one that they were computed for.
  void record(const CscMatrix& matrix, const LdltSettings& settings, const NumericFactor& factor,
              bool retried = false);

 private:
  struct Kept {
    KeptScaling scaling;
    std::size_t delayed = 0;  ///< The columns that the factorization which computed them delayed.
  };

  [[nodiscard]] static bool outgrown(const Kept& kept, const NumericFactor& factor);
  [[nodiscard]] static bool delayed_much(const CscMatrix& matrix, const NumericFactor& factor);
  void settle(const ScalingOutcome& outcome);

  /// What `Auto` came to for reasons that do not change with the values: the arrow shape, an
  /// objection to the matching, unmatched variables, or a retry that helped.
  std::optional<ScalingStrategy> resolved_;
  /// Otherwise, whether the weak diagonals of the last matrix chose the matching.
  std::optional<WeakChoice> weak_choice_;
  std::optional<Kept> kept_;
  bool retry_rejected_ = false;
  bool delayed_before_ = false;  ///< Equilibration delayed half of the columns of a matrix.
  bool delays_retry_rejected_ = false;
};

}  // namespace orvex
