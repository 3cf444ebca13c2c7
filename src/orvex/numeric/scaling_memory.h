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

  /// How to factor these values again at once where delays show that equilibration did not suit
  /// them, if they do: `Auto` took it against their weak diagonals for an objection to the matching
  /// and it delayed half of the columns, or the delayed columns at least doubled the `planned_nnz`
  /// entries that the analysis planned for the factor, by as many as a costly matching would take.
  /// Where pivots in doubt are retried, also where `Auto` equilibrated without considering the
  /// matching and the delays make the next matrices choose again (`record`) with fewer weak
  /// diagonals than these values have: the same values then take the same road at every call.
  [[nodiscard]] std::optional<ScalingRequest> retry_after_delays(const CscMatrix& matrix,
                                                                 const LdltSettings& settings,
                                                                 const NumericFactor& factor,
                                                                 std::size_t planned_nnz) const;

  /// The entries of L beyond which an equilibration on trial gives way to the matching: as many
  /// delays as would call for a retry with the matching afterwards, on a factor planned with
  /// `planned_nnz` entries.
  [[nodiscard]] static std::size_t trial_entries(const CscMatrix& matrix, std::size_t planned_nnz);

  /// Whether the retry `second` did better than `first`: a retry for the size of the factor if it
  /// holds fewer entries, the other if it delayed fewer columns.
  [[nodiscard]] static bool retry_helped(const ScalingRequest& retry, const NumericFactor& first,
                                         const NumericFactor& second);

  /// Notes whether that retry helped. If not, its reasons stand from then on; if one for the size
  /// of the factor did, the next matrices of the pattern take the matching.
  void record_retry_after_delays(const ScalingRequest& retry, bool helped);

  /// Learns from the factorization that was kept, `retried` if it is that of a retry which helped.
  /// Matching-based factors are forgotten once a matrix that reused them delays many more columns
  /// than the one that they were computed for.
  void record(const CscMatrix& matrix, const LdltSettings& settings, const NumericFactor& factor,
              bool retried = false);

  /// Forgets the matching-based factors, once the weak rows have moved far from those of the values
  /// that they were computed for: their pivots are not these values' pivots.
  void forget_kept_factors() { kept_.reset(); }

  /// Whether matching-based factors are kept to serve again.
  [[nodiscard]] bool keeps_factors() const { return kept_.has_value(); }

 private:
  struct Kept {
    KeptScaling scaling;
    std::size_t delayed = 0;  ///< The columns that the factorization which computed them delayed.
  };

  [[nodiscard]] static bool outgrown(const Kept& kept, const NumericFactor& factor);
  [[nodiscard]] static bool delayed_much(const CscMatrix& matrix, const NumericFactor& factor);
  /// Whether the rounding of the factor keeps the backward error of its unrefined solves, relative
  /// to the largest entry of the matrix, within half of the digits.
  [[nodiscard]] static bool solves_accurately(const CscMatrix& matrix, const NumericFactor& factor);
  /// Whether the next matrices choose again with fewer weak diagonals after this factor.
  [[nodiscard]] static bool chooses_again(const CscMatrix& matrix, const LdltSettings& settings,
                                          const NumericFactor& factor);
  [[nodiscard]] static bool outgrew_plan(const CscMatrix& matrix, const NumericFactor& factor,
                                         std::size_t planned_nnz);
  void settle(const ScalingOutcome& outcome);

  /// What `Auto` came to for reasons that do not change with the values: the arrow shape, an
  /// objection to the matching, unmatched variables, or a retry that helped.
  std::optional<ScalingStrategy> resolved_;
  /// Otherwise, whether `Auto` equilibrated an arrow for the small spread of its factors, so that
  /// it chooses again for arrows and equilibrates anything else.
  bool settled_unless_arrow_ = false;
  /// Or whether the weak diagonals of the last matrix chose the matching.
  std::optional<WeakChoice> weak_choice_;
  std::optional<Kept> kept_;
  bool retry_rejected_ = false;
  bool delayed_before_ = false;  ///< Equilibration delayed half of the columns of a matrix.
  bool delays_retry_rejected_ = false;
  bool fill_retry_rejected_ = false;  ///< The matching did not shrink a factor that delays grew.
};

}  // namespace orvex
