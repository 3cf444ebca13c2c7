#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "orvex/scaling/dominance.h"
#include "orvex/scaling/equilibration.h"
#include "orvex/scaling/mc64.h"
#include "orvex/scaling/strategy.h"
#include "orvex/sparse/csc_matrix.h"

namespace orvex {

/// A matching's factors from earlier values of the pattern, with what they did on those values.
struct KeptScaling {
  std::vector<double> scale;
  ValueBoundBaseline baseline;
};

/// Whether the weak diagonals took the matching, and their share then.
struct WeakChoice {
  bool matching = false;
  double share = 0.0;
};

/// A strategy with the data that it may draw on.
struct ScalingRequest {
  ScalingStrategy strategy = ScalingStrategy::Auto;
  std::span<const double> external;        ///< The factors of `External`.
  const Mc64Matching* matching = nullptr;  ///< If known, it saves computing the matching.
  /// Serve in place of a new matching wherever they still suit the values.
  const KeptScaling* kept = nullptr;
  /// `kept` was computed from a matching of these very values: where it does not suit them, the
  /// new matching would give the same factors again.
  bool kept_from_these_values = false;
  /// What `Auto` chose for the weak diagonals of an earlier matrix of the pattern, kept until their
  /// share crosses the threshold far from where that choice was made.
  std::optional<WeakChoice> weak_choice;
  /// Equilibration delayed half of the columns of an earlier matrix of the pattern, so that fewer
  /// weak diagonals make `Auto` consider the matching.
  bool delayed_before = false;
  /// And where weak diagonals make it consider the matching, only unusable factors object to it.
  bool delays_overrule = false;
  /// An earlier matrix of the pattern was an arrow that `Auto` equilibrated for the small spread of
  /// its factors: it chooses again for an arrow, and equilibrates anything else.
  bool arrows_only = false;
  /// Where not 0, the factorization stops with `DelayBudgetExceeded` once its fronts have computed
  /// so many entries of L, delayed columns included, and a front over its capacity grows rather
  /// than stop for an analysis with pairs: for a retry of the same values, which pays only if it
  /// delays little more than the factor that it would replace.
  std::size_t most_entries = 0;
  /// And where not 0, a front that would hold more entries than this stops it as well, so that the
  /// retry beside a factor takes no more memory than that factor's own fronts and blocks did.
  std::size_t most_front_entries = 0;
};

/// Sets `scale` to the diagonal of S. The one failure is external
/// factors of the wrong length.
[[nodiscard]] Result<ScalingOutcome> compute_scaling(const CscMatrix& matrix,
                                                     const ScalingRequest& request,
                                                     std::vector<double>& scale,
                                                     ScalingScratch& scratch);

/// Whether `Auto` considers the matching for a first matrix of its pattern: for the arrow shape
/// (many columns with nothing but a diagonal entry, and at least one long column), or where many
/// rows of the equilibrated matrix have a zero diagonal entry or one so small beside the largest
/// entry of the row that it would be delayed as a pivot of its own; fewer such rows where
/// `delayed_before`.
[[nodiscard]] bool auto_prefers_mc64(const CscMatrix& matrix, bool delayed_before = false);

/// Whether weak diagonals of this share make `Auto` consider the matching once equilibration has
/// delayed half of the columns of a matrix of the pattern (`ScalingRequest::delayed_before`).
[[nodiscard]] bool weak_after_delays(double share);

/// The rows of the equilibrated matrix whose diagonal is weak: zero, or so small beside the largest
/// entry of the row that it would be delayed as a pivot of its own. Like the share above, they
/// depend neither on the units of the matrix nor on any symmetric scaling of it.
[[nodiscard]] std::vector<bool> weak_rows(const CscMatrix& matrix);

}  // namespace orvex
