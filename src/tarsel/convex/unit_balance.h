#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "tarsel/convex/problem.h"

namespace tarsel::convex {

/// The largest power of two a factor of the balance may take, so that every factor is a normal
/// number.
inline constexpr int kLargestExponent = 1022;

/// The units in which a program's rows, objective and variables are balanced: x_j =
/// 2^columns_j·x'_j, each row of A and G times 2^equalities_i or 2^inequalities_i and the objective
/// times 2^objective. The rows are first brought to 2-norms in [1, 2) and the objective to a
/// largest entry in [1, 2); in those units the variables take the weighted least-squares balance of
/// the logs of the entries of P, A, G, c, the right-hand sides and the bounds, in which entries far
/// from the rest weigh less; `column_logs` are those balanced log₂-units, and `columns` the powers
/// of two nearest them, lowered where a term of an equality with b_i ≠ 0 would exceed what the row
/// lets it reach and where a column's largest entry would exceed its row's norm; last, the rows and
/// the objective are brought to unit size again in the balanced variables. Each step
/// depends only on what the steps before left, and the first ones undo any power of two on a row or
/// the objective, so such a power changes no bit of the balance; a change of the variables' units
/// only shifts the logs, so `column_logs` follow it to the accuracy of the balancing.
struct UnitBalance {
  std::vector<int> equalities;
  std::vector<int> inequalities;
  std::vector<int> columns;
  int objective = 0;
  std::vector<double> column_logs;
};

[[nodiscard]] UnitBalance balance_units(const ConvexProblem& problem);

/// The k with 2ᵏ ≤ ‖row‖₂ < 2ᵏ⁺¹ for each of the `row_count` rows of M; nothing for a row without a
/// finite nonzero entry. The entries are brought near 1 before they are squared, so no row
/// overflows or underflows.
[[nodiscard]] std::vector<std::optional<int>> row_norm_exponents(std::span<const Triplet> M,
                                                                 std::size_t row_count);

/// max(‖c‖∞, max|P_ij|), the size of the objective at an x of unit size; NaN where an entry is.
[[nodiscard]] double largest_objective_entry(const ConvexProblem& problem);

}  // namespace tarsel::convex
