#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "orvex/scaling/strategy.h"
#include "orvex/sparse/inertia.h"
#include "orvex/symbolic/ordering_method.h"

namespace orvex {

/// The smallest and largest magnitude among the eigenvalues of D.
struct PivotExtremes {
  double min = 0.0;
  double max = 0.0;
};

/// Describes a successful factorization.
struct FactorSummary {
  ScalingOutcome scaling_outcome;
  std::size_t matrix_nnz = 0;
  std::size_t factor_nnz = 0;  ///< Entries of L, its diagonal included.
  double fill_ratio = 0.0;     ///< `factor_nnz / matrix_nnz`; 0 for an empty matrix.
  Inertia inertia;
  double min_pivot = 0.0;  ///< 0 without pivots.
  double max_pivot = 0.0;  ///< 0 without pivots.
  std::size_t total_perturbed = 0;
  /// Pivots that cascade-break forced for want of room for delayed columns. If there are any, the
  /// inertia and the solutions may be wrong.
  std::size_t forced_pivots = 0;
  /// Pivots that a root, which has no later front to delay them to, took below the threshold with
  /// their sign. They too leave the inertia and the solutions untested, and where the settings
  /// retry doubtful pivots, they count as such. One taken as a zero is counted in the inertia as a
  /// zero, not here.
  std::size_t root_forced_pivots = 0;
  /// Pivots, forced or not, that keep too few digits of the updates that made them for the
  /// rounding to spare their signs, so that they, and the inertia, may be wrong: the suspect ones
  /// and those that a root forced, or, where another pivot order counted alike and found the same
  /// determinant within a factor of 2, those within the rounding of their own sums in both
  /// (`PivotDoubt`). Counted only where
  /// `LdltSettings::retry_doubtful_pivots` is on, and otherwise 0.
  std::size_t doubtful_pivots = 0;
  /// The solves are to go without refinement (`LdltSettings::unrefined_solves`), and the rounding
  /// of the factor, in the units of the matrix, may leave them fewer than half of the digits.
  bool inaccurate_solves = false;
  bool symbolic_reused = false;  ///< The pattern was that of the previous call.
  /// Some pivot was replaced or accepted below the threshold, or an entry of L exceeds 10⁶.
  bool pivots_modified = false;

  // The choices of the analysis. A matrix that is factored as one dense front has none.
  OrderingMethod ordering_used = OrderingMethod::Amd;
  bool relaxed = false;
  bool compressed = false;

  std::size_t supernodes = 0;
  std::size_t total_delayed = 0;  ///< Delayed columns received, summed over the supernodes.
  std::size_t max_delayed = 0;    ///< The most that one supernode received.
  std::size_t largest_front = 0;  ///< The order of the largest front, its delayed columns included.
  /// The most bytes that fronts and contribution blocks held at once, the factor aside; on several
  /// threads, a bound on it.
  std::size_t most_held_bytes = 0;
};

/// The entries of L below its diagonal, 0-based in the permuted numbering.
struct FactorTriplets {
  std::vector<Index> perm;  ///< Permuted index k is input index `perm[k]`; n entries.
  std::vector<Index> rows;
  std::vector<Index> cols;
  std::optional<std::vector<double>> values;
};

}  // namespace orvex
