#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "base/extrema.h"
#include "orvex/dense/factor_front.h"
#include "orvex/numeric/arena.h"
#include "orvex/numeric/factor_summary.h"

namespace orvex {

/// Pivots whose signs may be the rounding's, by two measures of it.
struct PivotDoubt {
  /// Pivots no larger than the rounding of their own sums.
  std::size_t within_rounding = 0;
  /// Pivots no larger than 2¹⁸ times it. The terms of those sums carry the rounding of the entries
  /// that made them, which the growth of earlier pivots amplifies, and a pivot that cancels its
  /// sum keeps it whole: the last pivots of late KKT matrices keep errors of some 10⁷ times the
  /// rounding of their own sums. Where another pivot order counts alike, and agrees on the
  /// determinant, the count stands on two orders, and only the pivots within the rounding of their
  /// sums in both stay in doubt.
  std::size_t suspect = 0;
  /// Pivots that came out exactly zero from sums that rounded, suspect among the others.
  std::size_t rounded_zeros = 0;
  /// ln |det D|, zero pivots left out: with the scaling, that of the determinant of the matrix,
  /// which two pivot orders whose pivots kept some of their digits find alike.
  double log_magnitude = 0.0;
  /// The largest diagonal entry of S⁻¹·|L|·|D|·|Lᵀ|·S⁻¹ at the pivots counted, in the units of the
  /// input matrix, where the scaling was given (`NumericFactor::largest_unscaled_sum`).
  double largest_unscaled_sum = 0.0;

  PivotDoubt& operator+=(const PivotDoubt& other) {
    within_rounding += other.within_rounding;
    suspect += other.suspect;
    rounded_zeros += other.rounded_zeros;
    log_magnitude += other.log_magnitude;
    largest_unscaled_sum = base::max_ignoring_nan(largest_unscaled_sum, other.largest_unscaled_sum);
    return *this;
  }
  bool operator==(const PivotDoubt&) const = default;
};

/// The part of the factor that one front produced. Its rows are permuted indices.
struct SupernodeFactor {
  FrontFactor front;
  const Index* candidates = nullptr;  ///< The first `front.ncand` rows, in pivot order.
  const Index* outer_rows = nullptr;  ///< The others.

  [[nodiscard]] Index row(Index i) const {
    return i < front.ncand ? candidates[i] : outer_rows[i - front.ncand];
  }

  /// The columns that were left to the parent.
  [[nodiscard]] std::span<const Index> delayed() const {
    return {candidates + front.nelim, candidates + front.ncand};
  }
};

/// Totals over fronts. They do not depend on the order in which the fronts are added.
struct FactorStatistics {
  Inertia inertia;
  PivotExtremes pivots{.min = base::kInfinity, .max = 0.0};
  std::size_t factor_nnz = 0;
  std::size_t perturbed = 0;
  std::size_t cascade_break_forced = 0;  ///< Pivots forced in fronts that cascade-break kept whole.
  /// Pivots that roots, which cannot delay, took below the threshold with their sign.
  std::size_t root_forced = 0;
  std::size_t total_delayed = 0;
  /// Delayed columns that joined, from the other children, a front that continued in that of the
  /// last child.
  std::size_t joined_delayed = 0;
  Index max_delayed = 0;
  Index largest_front = 0;
  bool pivots_modified = false;
  /// The most that the fronts and blocks of the factorization held at once, or more if it ran on
  /// several threads, in bytes.
  std::size_t most_held_bytes = 0;

  void add(const FactoredFront& front, Index delayed_in);
  void add(const FactorStatistics& other);
};

/// P·S·A·S·Pᵀ = L·D·Lᵀ, front by front in postorder. It borrows `perm` and the outer rows from the
/// analysis, and the next factorization reuses its storage.
struct NumericFactor {
  std::span<const Index> perm;  ///< Permuted index k is input index `perm[k]`.
  std::vector<double> scale;    ///< The diagonal of S, by permuted index.
  ScalingOutcome scaling_outcome;
  double zero_tol = 0.0;  ///< The solves skip a 1×1 pivot of at most this magnitude.
  std::vector<SupernodeFactor> supernodes;
  FactorStatistics statistics;
  /// The pivots in doubt, where the factorization counted them as it made the fronts.
  std::optional<PivotDoubt> doubtful;
  /// The factorization kept its counts but not all its columns: it cannot be solved with.
  bool counts_only = false;
  Arena storage;

  [[nodiscard]] Index n() const { return static_cast<Index>(perm.size()); }

  /// The diagonal of S by input index.
  [[nodiscard]] std::vector<double> input_scale() const;

  [[nodiscard]] FactorTriplets triplets(bool include_values) const;

  /// The pivots whose sign is not sure: a pivot is the diagonal of the matrix less the updates of
  /// the pivots before it, Σ l²·d, and where it keeps too few of the digits of that sum, the
  /// rounding, that of the sum or that of the terms summed, may have given it its sign. A 2×2
  /// block is weighed by its smaller eigenvalue. Zero pivots have no sign to doubt.
  [[nodiscard]] PivotDoubt pivots_within_rounding() const;

  /// The pivots in doubt as the factorization counted them, or else from the columns.
  [[nodiscard]] PivotDoubt doubtful_pivots() const {
    return doubtful ? *doubtful : pivots_within_rounding();
  }

  /// The largest diagonal entry of S⁻¹·|L|·|D|·|Lᵀ|·S⁻¹, the sizes that the factorization summed,
  /// in the units of the input matrix. The unit roundoff times it bounds how far the factors, and
  /// so a solve without refinement, stray from the input: a diagonal scaling leaves the rounding
  /// of a pivot order as it is in its own units, but not in those of the input.
  [[nodiscard]] double largest_unscaled_sum() const;
};

/// The pivots in doubt as `NumericFactor::pivots_within_rounding` counts them, front by front as
/// the fronts are made, every front after its descendants, so that a factorization which keeps
/// only its counts need not keep its columns.
class RoundingDoubt {
 public:
  /// With the diagonal of S by permuted index, it also finds the sums of the pivots in the units of
  /// the input matrix.
  explicit RoundingDoubt(Index n, std::span<const double> scale = {});

  /// The pivots of the front that are in doubt; adds its updates to the rows that follow its
  /// pivots.
  PivotDoubt add(const SupernodeFactor& node);

 private:
  std::vector<double> updates_;  ///< Per row, the sum of the sizes of the updates to its diagonal.
  std::vector<Index> terms_;     ///< And their number.
  std::span<const double> scale_;
};

}  // namespace orvex
