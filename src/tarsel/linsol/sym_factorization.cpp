/*
 * Splits the front end's combined factor-and-solve call into separate steps. `create` passes the
 * pattern on, keeps the values and hands out an object only after a successful first
 * factorization. Later calls reuse the pattern, and `factored_` records how the last factorization
 * ended.
 */
#include "tarsel/linsol/sym_factorization.h"

#include <algorithm>
#include <utility>

#include "base/check.h"

namespace tarsel {
namespace {

SymFactorization::Result to_result(SymSolverStatus status) {
  switch (status) {
    case SymSolverStatus::Success:
      return {};
    case SymSolverStatus::Singular:
      return base::Unexpected{SymFactorizationError::Singular};
    case SymSolverStatus::WrongInertia:
      return base::Unexpected{SymFactorizationError::WrongInertia};
    // The front end's `multi_solve` does not answer `CallAgain`, but its `initialize_structure`
    // passes on whatever the backend returns, so the case is still needed.
    case SymSolverStatus::CallAgain:
    case SymSolverStatus::FatalError:
      break;
  }
  return base::Unexpected{SymFactorizationError::BackendFailure};
}

}  // namespace

base::Expected<SymFactorization, SymFactorizationError> SymFactorization::create(
    Index dim, std::vector<Index> airn, std::vector<Index> ajcn, std::vector<double> values,
    std::unique_ptr<SymLinearSolverBackend> backend) {
  base::check(airn.size() == ajcn.size(), "airn and ajcn must have same length");
  base::check(values.size() == airn.size(), "values must match nnz");

  TSymLinearSolver linear_solver(std::move(backend));
  const Result structured =
      to_result(linear_solver.initialize_structure(dim, std::move(airn), std::move(ajcn)));
  if (!structured) return base::Unexpected{structured.error()};

  SymFactorization factorization(std::move(linear_solver), std::move(values));
  if (const Result result = factorization.factor(); !result) {
    return base::Unexpected{result.error()};
  }
  return factorization;
}

SymFactorization::SymFactorization(TSymLinearSolver linear_solver, std::vector<double> values)
    : linear_solver_(std::move(linear_solver)), values_(std::move(values)) {}

SymFactorization::Result SymFactorization::factor() {
  // The front end has no call that only factors, so one column of zeros is solved along with it
  // and the solution is ignored.
  zero_rhs_.assign(dim(), 0.0);
  const Result result = to_result(linear_solver_.multi_solve(
      values_, /*new_matrix=*/true, 1, zero_rhs_, /*check_neg_evals=*/false, 0));
  factored_ = result.has_value();
  return result;
}

SymFactorization::Result SymFactorization::refactor(std::span<const double> new_values) {
  base::check(new_values.size() == values_.size(), "new_values length must equal nnz");
  std::copy(new_values.begin(), new_values.end(), values_.begin());
  // Cleared first, so that the flag does not vouch for the old values if `factor` leaves by an
  // exception.
  factored_ = false;
  return factor();
}

SymFactorization::Result SymFactorization::solve(std::span<double> rhs, Index nrhs) {
  // The product is formed in 64 bits: `dim` 100000 and `nrhs` 50000 give 5000000000, too large for
  // 32 bits. `std::cmp_equal` keeps a negative product from matching the unsigned size.
  base::check(std::cmp_equal(rhs.size(), std::int64_t{dim()} * nrhs),
              "rhs length must equal dim * nrhs");
  return to_result(linear_solver_.multi_solve(values_, /*new_matrix=*/false, nrhs, rhs,
                                              /*check_neg_evals=*/false, 0));
}

}  // namespace tarsel
