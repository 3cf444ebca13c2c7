/*
 * Solves the augmented system by flattening it into one sparse symmetric matrix in triplet form
 * and passing it to a linear solver front end. The sparsity pattern is set up once and kept while
 * layout_ fits the system; solve() rewrites the values and factorizes on each call. resolve() and
 * multi_solve_flat() reuse that factor, and has_factor_ tells whether there is one. buffer_ takes
 * the right-hand side in and brings the solution out.
 */
#include "tarsel/kkt/std_aug_system_solver.h"

#include <new>
#include <utility>

#include "base/format.h"
#include "base/out_of_memory.h"
#include "tarsel/common/timing_statistics.h"
#include "tarsel/linsol/orvex_config.h"

namespace tarsel {

StdAugSystemSolver::StdAugSystemSolver(TSymLinearSolver tsym) : tsym_(std::move(tsym)) {}

bool StdAugSystemSolver::provides_inertia() const { return tsym_.backend().provides_inertia(); }

std::optional<KktTriplet> StdAugSystemSolver::kkt_triplet_snapshot() const {
  // vals_ is sized together with the pattern, so while it is empty there is no matrix to copy.
  if (vals_.empty()) return std::nullopt;
  return KktTriplet{.irn = {tsym_.airn().begin(), tsym_.airn().end()},
                    .jcn = {tsym_.ajcn().begin(), tsym_.ajcn().end()},
                    .vals = vals_,
                    .dim = dim()};
}

std::optional<FactorExport> StdAugSystemSolver::export_factor(bool include_values) const {
  return tsym_.backend().export_factor(include_values);
}

bool StdAugSystemSolver::increase_quality() {
  // The present factor was made at the old quality. Dropping it keeps resolve() and
  // multi_solve_flat() from using it again.
  has_factor_ = false;
  return tsym_.increase_quality();
}

SymSolverStatus StdAugSystemSolver::solve(const AugSystem& system, const AugRhs& rhs,
                                          const AugSolution& sol, bool check_neg_evals,
                                          Index num_neg_evals_expected) {
  // Cleared before anything can fail, so that an early return or an exception leaves no claim to a
  // factor of an older matrix.
  has_factor_ = false;
  if (!layout_ || !layout_->fits(system)) {
    last_status_ = pin_structure(system);
    if (last_status_ != SymSolverStatus::Success) return last_status_;
  }
  layout_->write_values(system, vals_);
  layout_->flatten(rhs, buffer_);
  const bool dumping = dump_.wanted();
  // The solve overwrites buffer_ with the solution, so the right-hand side has to be copied
  // beforehand if it is to be dumped.
  const std::vector<double> dumped_rhs = dumping ? buffer_ : std::vector<double>();

  factor_and_solve(check_neg_evals, num_neg_evals_expected);
  // After a failure `sol` keeps what it held, and the caller has to go by the status.
  if (has_factor_) layout_->unflatten(buffer_, sol);

  if (dumping) {
    dump_.write_kkt_dump({.n = dim(),
                          .check_neg_evals = check_neg_evals,
                          .num_neg_evals_expected = num_neg_evals_expected,
                          .num_neg_evals_actual = num_neg_evals_,
                          .status = last_status_,
                          .irn = tsym_.airn(),
                          .jcn = tsym_.ajcn(),
                          .vals = vals_,
                          .rhs = dumped_rhs,
                          .sol = buffer_},
                         tsym_.backend());
  }
  return last_status_;
}

SymSolverStatus StdAugSystemSolver::resolve(const AugSystem& system, const AugRhs& rhs,
                                            const AugSolution& sol) {
  // Without a factor the base class handles the request.
  if (!has_factor_) return AugSystemSolver::resolve(system, rhs, sol);
  layout_->flatten(rhs, buffer_);
  back_solve(buffer_, 1);
  if (last_status_ == SymSolverStatus::Success) layout_->unflatten(buffer_, sol);
  return last_status_;
}

std::optional<SymSolverStatus> StdAugSystemSolver::multi_solve_flat(const AugSystem& /*system*/,
                                                                    std::span<double> rhs,
                                                                    std::size_t nrhs) {
  // An empty answer means that no factor is at hand, which is different from a failed solve.
  if (!has_factor_) return std::nullopt;
  // The right-hand sides lie back to back in one array: order 5 with nrhs = 3 needs 15 entries.
  // The range test comes first because the count is narrowed to Index below.
  if (!std::in_range<Index>(nrhs) || rhs.size() != nrhs * buffer_.size()) {
    return SymSolverStatus::FatalError;
  }
  back_solve(rhs, static_cast<Index>(nrhs));
  return last_status_;
}

SymSolverStatus StdAugSystemSolver::pin_structure(const AugSystem& system) {
  // Dropped first and stored again on success alone, so after a failure or an exception the next
  // solve() sets up the structure anew.
  layout_.reset();
  AugSystemLayout layout(system);
  // The pattern, the front end's copies of it and the values all grow with the entries.
  try {
    AugSystemLayout::Pattern pattern = layout.pattern();
    const SymSolverStatus status =
        tsym_.initialize_structure(layout.dim(), std::move(pattern.irn), std::move(pattern.jcn));
    // Sized by the front end's own copy of the pattern, since the local one has been moved from.
    vals_.resize(tsym_.airn().size());
    buffer_.resize(tsym_.dim());
    if (status == SymSolverStatus::Success) layout_ = std::move(layout);
    return status;
  } catch (const base::OutOfMemory&) {
    throw;  // The backend has said what did not fit.
  } catch (const std::bad_alloc&) {
    throw base::OutOfMemory(
        base::format("not enough memory for the structure of the {} of order {} with {} entries",
                     kKktMatrix, layout.dim(), layout.nonzeros()));
  }
}

void StdAugSystemSolver::factor_and_solve(bool check_neg_evals, Index num_neg_evals_expected) {
  const auto timer = timed(timing_, TimedTask::LinearSystemFactorization);
  last_status_ = tsym_.multi_solve(vals_, /*new_matrix=*/true, 1, buffer_, check_neg_evals,
                                   num_neg_evals_expected);
  // Any other status, be it a singular matrix or a wrong inertia, leaves no factor to reuse.
  has_factor_ = last_status_ == SymSolverStatus::Success;
  // The count is fetched after unsuccessful solves too, unless the error was fatal. If it is not
  // fetched, num_neg_evals_ keeps its earlier value.
  if (last_status_ != SymSolverStatus::FatalError && provides_inertia()) {
    num_neg_evals_ = tsym_.backend().number_of_neg_evals();
  }
}

void StdAugSystemSolver::back_solve(std::span<double> rhs, Index nrhs) {
  const auto timer = timed(timing_, TimedTask::LinearSystemBackSolve);
  // new_matrix = false reuses the factor, which belongs to the values now in vals_. The eigenvalue
  // check is off because it concerns the matrix, which solve() has already dealt with.
  last_status_ =
      tsym_.multi_solve(vals_, /*new_matrix=*/false, nrhs, rhs, /*check_neg_evals=*/false, 0);
}

}  // namespace tarsel
