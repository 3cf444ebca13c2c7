/*
 * Builds KKT matrices as 1-based triplets and applies the two operations that the solver needs on
 * them. The symmetric matrices store one triangle, so a product has to mirror the off-diagonal
 * entries. Entries may repeat a position, in which case they add up.
 */
#include "tarsel/qp/kkt_assembly.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace tarsel::qp {

void append_entry(KktTriplet& matrix, Index row, Index col, double value) {
  matrix.irn.push_back(row);
  matrix.jcn.push_back(col);
  matrix.vals.push_back(value);
}

void append_constraint_rows(const ActiveSetQpProblem& problem, std::span<const Index> members,
                            KktTriplet& matrix) {
  // Zero is free to serve as the mark because places count from 1.
  constexpr Index kLeftOut = 0;
  std::vector<Index> place_of_row(problem.m, kLeftOut);
  for (Index position = 0; position < std::ssize(members); ++position) {
    // Read before the loop below raises `matrix.dim`. With dim = 3, m = 4 and members {2, 5}, row
    // 2 goes to place 4, and member 5, the bound on the second variable, puts a 1 at (5, 2).
    // Members must be distinct, as a repeated row keeps only its last place.
    if (members[position] < problem.m) place_of_row[members[position]] = matrix.dim + position + 1;
  }
  const GenTMatrix& A = problem.A;
  for (Index e = 0; e < A.nonzeros(); ++e) {
    const Index place = place_of_row[A.irows()[e] - 1];
    if (place != kLeftOut) append_entry(matrix, place, A.jcols()[e], A.values()[e]);
  }
  for (const Index k : members) {
    // Counts a member even if its row of A has no entries, so that places stay in step with
    // `members`.
    ++matrix.dim;
    if (k >= problem.m) append_entry(matrix, matrix.dim, k - problem.m + 1, 1.0);
  }
}

KktTriplet assemble_working_set_kkt(const ActiveSetQpProblem& problem,
                                    std::span<const Index> members) {
  const SymTMatrix& H = problem.H;
  const std::size_t most_entries = H.values().size() + problem.A.values().size() + members.size();
  KktTriplet kkt;
  kkt.irn.reserve(most_entries);
  kkt.jcn.reserve(most_entries);
  kkt.vals.reserve(most_entries);
  for (Index e = 0; e < H.nonzeros(); ++e) {
    // The larger index becomes the row, so an entry given as (1, 3) is stored as (3, 1).
    const auto [col, row] = std::minmax(H.irows()[e], H.jcols()[e]);
    append_entry(kkt, row, col, H.values()[e]);
  }
  // Must precede the call, which places the constraint rows beneath this many.
  kkt.dim = problem.n;
  append_constraint_rows(problem, members, kkt);
  return kkt;
}

void subtract_product(const KktTriplet& kkt, std::span<const double> x, std::span<double> y) {
  for (std::size_t e = 0; e < kkt.vals.size(); ++e) {
    const Index i = kkt.irn[e] - 1;
    const Index j = kkt.jcn[e] - 1;
    y[i] -= kkt.vals[e] * x[j];
    // A diagonal entry has no mirror image and must count only once.
    if (i != j) y[j] -= kkt.vals[e] * x[i];
  }
}

void add_diagonal_shift(KktTriplet& kkt, Index count, double delta) {
  if (delta == 0.0) return;
  // Entries at one position add up, so only one of them may take the shift.
  std::vector<bool> shifted(count);
  for (std::size_t e = 0; e < kkt.vals.size(); ++e) {
    const Index row = kkt.irn[e];
    // The test against `count` must come before the lookup, which has no slot for constraint rows.
    if (row != kkt.jcn[e] || row > count || shifted[row - 1]) continue;
    kkt.vals[e] += delta;
    shifted[row - 1] = true;
  }
  for (Index row = 1; row <= count; ++row) {
    if (!shifted[row - 1]) append_entry(kkt, row, row, delta);
  }
}

}  // namespace tarsel::qp
