#pragma once

#include <span>

#include "tarsel/linsol/kkt_triplet.h"
#include "tarsel/qp/problem.h"

namespace tarsel::qp {

void append_entry(KktTriplet& matrix, Index row, Index col, double value);

/// Appends the gradient of each of the constraints `members` as a row of `matrix`, beneath the
/// `matrix.dim` rows that it has, and counts them in.
void append_constraint_rows(const ActiveSetQpProblem& problem, std::span<const Index> members,
                            KktTriplet& matrix);

/// The lower triangle of [H, Jᵀ; J, 0], where J holds the gradients of `members` in their order.
[[nodiscard]] KktTriplet assemble_working_set_kkt(const ActiveSetQpProblem& problem,
                                                  std::span<const Index> members);

/// y ← y − K·x.
void subtract_product(const KktTriplet& kkt, std::span<const double> x, std::span<double> y);

/// Adds δ·I to the leading block of order `count`, appending the diagonal entries that it lacks.
void add_diagonal_shift(KktTriplet& kkt, Index count, double delta);

}  // namespace tarsel::qp
