/*
 * Finds the constraints of a working set whose rows are linear combinations of the others and
 * releases them. The backend is asked first if it can detect them; if it cannot, or fails, dense
 * orthogonalization takes over. The answer consists of positions in the list of members, which are
 * mapped back to constraint numbers before the statuses are cleared.
 */
#include "tarsel/qp/dependent_constraints.h"

#include <cstddef>
#include <utility>

#include "tarsel/linalg/blas1.h"
#include "tarsel/qp/kkt_assembly.h"

namespace tarsel::qp {
namespace {

using DenseRows = std::vector<std::vector<double>>;

/// The share of its length that an independent vector has outside the span of the others.
constexpr double kIndependentShare = 1e-9;
/// A second pass restores the orthogonality that cancellation costs the first.
constexpr int kOrthogonalizationPasses = 2;

/// Extends the orthonormal `basis` by v, unless v lies in its span.
bool gram_schmidt_append(std::vector<double> v, DenseRows& basis) {
  const double length = blas1::nrm2(v);
  for (int pass = 0; pass < kOrthogonalizationPasses; ++pass) {
    for (const std::vector<double>& q : basis) blas1::axpy(-blas1::dot(q, v), q, v);
  }
  const double remainder = blas1::nrm2(v);
  // The limit scales with the row: one of length 2 needs a remainder above 2e-9. A zero row counts
  // as dependent, as 0 > 0 is false.
  if (!(remainder > kIndependentShare * length)) return false;
  for (double& entry : v) entry /= remainder;
  basis.push_back(std::move(v));
  return true;
}

std::vector<Index> dependent_by_orthogonalization(const KktTriplet& jacobian, Index n) {
  DenseRows rows(jacobian.dim, std::vector<double>(n));
  for (std::size_t e = 0; e < jacobian.vals.size(); ++e) {
    // Triplet indices start at 1, and repeated entries for one position add up.
    rows[jacobian.irn[e] - 1][jacobian.jcn[e] - 1] += jacobian.vals[e];
  }
  DenseRows basis;
  std::vector<Index> dependent;
  // Earlier rows win: of (1, 0), (0, 1) and (1, 1), the third is reported.
  for (Index row = 0; row < jacobian.dim; ++row) {
    if (!gram_schmidt_append(std::move(rows[row]), basis)) dependent.push_back(row);
  }
  return dependent;
}

}  // namespace

std::vector<Index> dependent_rows(SymLinearSolverBackend& backend, const KktTriplet& jacobian,
                                  Index n) {
  std::vector<Index> dependent;
  if (backend.provides_degeneracy_detection() &&
      backend.determine_dependent_rows(jacobian.dim, n, jacobian.irn, jacobian.jcn, jacobian.vals,
                                       dependent) == SymSolverStatus::Success) {
    return dependent;
  }
  return dependent_by_orthogonalization(jacobian, n);
}

std::vector<Index> drop_dependent_constraints(SymLinearSolverBackend& backend,
                                              const ActiveSetQpProblem& problem,
                                              WorkingSet& working_set) {
  // The list is taken before any status changes, so positions keep their meaning while constraints
  // are released.
  const std::vector<Index> members = working_set.members();
  if (members.empty()) return {};
  KktTriplet jacobian;
  append_constraint_rows(problem, members, jacobian);

  std::vector<Index> dropped;
  for (const Index position : dependent_rows(backend, jacobian, problem.n)) {
    if (position < 0 || position >= jacobian.dim) continue;
    dropped.push_back(members[position]);
    working_set[members[position]] = ActiveStatus::Inactive;
  }
  return dropped;
}

}  // namespace tarsel::qp
