/*
 * Solves KKT systems through a backend and raises a diagonal shift until the matrix has the wanted
 * inertia. solve_with_inertia_control first tries the factor at hand through resolve and refine;
 * otherwise search_shift runs factorize_and_solve and refine for one shift after another. Errors
 * marked as inertia defects make that search go on, while others end it. The cached pattern,
 * factored_dim_ and controlled_ describe the factor in the backend, so they have to change
 * together with it.
 */
#include "tarsel/qp/kkt_solver.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

#include "base/extrema.h"
#include "base/number_text.h"
#include "tarsel/linalg/blas1.h"
#include "tarsel/qp/dependent_constraints.h"
#include "tarsel/qp/kkt_assembly.h"

namespace tarsel::qp {
namespace {

constexpr auto kBackendFailure = QpError::Kind::LinearSolverFailure;

constexpr const char* kSingular =
    "KKT matrix is singular (LICQ violation or rank-deficient Jacobian)";

/// A refinement that changes a solution by more than this share shows that rounding made the pivot.
constexpr double kLargestCorrection = 1e-2;

// Indexed by the numeric value of MatrixFormat, so the order must match that enum.
constexpr std::array<std::string_view, 5> kFormatNames = {
    "TripletFormat", "CsrFormat0Offset", "CsrFormat1Offset", "CsrFullFormat0Offset",
    "CsrFullFormat1Offset"};

base::Unexpected<QpError> refusal(std::string_view prefix, SymSolverStatus status) {
  auto refused = failure(kBackendFailure, "{}{}", prefix, to_string(status));
  // The mark decides whether search_shift tries a larger shift or gives up.
  refused.error.inertia_defect =
      status == SymSolverStatus::Singular || status == SymSolverStatus::WrongInertia;
  return refused;
}

OrQpError<void> check_factorization(SymSolverStatus status, const SymLinearSolverBackend& backend,
                                    Index expected_neg) {
  switch (status) {
    case SymSolverStatus::Success:
      return {};
    case SymSolverStatus::Singular:
      return inertia_defect(kSingular);
    case SymSolverStatus::WrongInertia:
      return inertia_defect(
          base::format("KKT inertia mismatch: expected {} negative eigenvalues, got {}",
                       expected_neg, backend.number_of_neg_evals()));
    // Left unmarked, like a fatal error, because a shift would not help; the search stops here.
    case SymSolverStatus::CallAgain:
      return failure(kBackendFailure, "backend requested re-call; not yet supported in tarsel-qp");
    case SymSolverStatus::FatalError:
      break;
  }
  return failure(kBackendFailure, "backend reported fatal error");
}

/// Whether the rows of `kkt` beneath the first n are linearly dependent.
bool has_dependent_constraints(SymLinearSolverBackend& backend, const KktTriplet& kkt, Index n) {
  // Only the lower triangle is stored, so the rows beneath n hold the constraint gradients. Rows
  // are renumbered from 1 while columns keep their numbers, which is why the full order is passed
  // as the column count.
  KktTriplet rows;
  rows.dim = kkt.dim - n;
  for (std::size_t e = 0; e < kkt.vals.size(); ++e) {
    if (kkt.irn[e] > n) append_entry(rows, kkt.irn[e] - n, kkt.jcn[e], kkt.vals[e]);
  }
  return !dependent_rows(backend, rows, kkt.dim).empty();
}

base::Unexpected<QpError> exhaustion(Index shifts, double last_shift) {
  return inertia_defect(base::format(
      "inertia control exhausted {} shifts (final δ = {}); reduced Hessian remains non-PD on "
      "null(A_W) — consider an `HessianInertia::Indefinite` problem with no PD reduced "
      "direction, or relax `inertia_shift_factor`",
      shifts, base::decimal_text(last_shift, 3)));
}

// Entries are compared in their stored order and by exact value. The same matrix listed in another
// order counts as different, which costs a new factorization but gives no wrong answer.
bool same_matrix(const KktTriplet& a, const KktTriplet& b) {
  return a.dim == b.dim && a.irn == b.irn && a.jcn == b.jcn && a.vals == b.vals;
}

}  // namespace

OrQpError<void> check_finite_solution(std::span<const double> solution) {
  if (base::all_finite(solution)) return {};
  // Not marked as an inertia defect, so a non-finite solution ends the shift search.
  return failure(kBackendFailure, "KKT solution is not finite");
}

QpKktSolver::QpKktSolver(std::unique_ptr<SymLinearSolverBackend> backend)
    : backend_(std::move(backend)) {}

OrQpError<void> QpKktSolver::factorize_and_solve(const KktTriplet& kkt, std::span<double> rhs,
                                                 Index expected_neg) {
  if (const MatrixFormat format = backend_->matrix_format();
      format != MatrixFormat::TripletFormat) {
    return failure(kBackendFailure, "backend requires {} but tarsel-qp emits TripletFormat",
                   kFormatNames.at(static_cast<std::size_t>(format)));
  }
  if (std::ssize(rhs) != kkt.dim) {
    return failure(QpError::Kind::DimensionMismatch, "RHS length {} but KKT dim is {}", rhs.size(),
                   kkt.dim);
  }
  // Forgotten before the backend is touched, so that after a failure below resolve refuses to run
  // instead of using a factor that no longer matches.
  factored_dim_.reset();
  controlled_.reset();
  const auto nonzeros = static_cast<Index>(kkt.vals.size());
  SymSolverStatus status = backend_->initialize_structure(kkt.dim, nonzeros, kkt.irn, kkt.jcn);
  if (status != SymSolverStatus::Success) return refusal("initialize_structure → ", status);
  std::ranges::copy(kkt.vals, backend_->values_mut().begin());
  status = backend_->multi_solve(/*new_matrix=*/true, kkt.irn, kkt.jcn, 1, rhs,
                                 /*check_neg_evals=*/true, expected_neg);
  if (auto factored = check_factorization(status, *backend_, expected_neg); !factored) {
    return factored;
  }
  // Kept as copies because resolve has to pass the pattern again, and the caller's matrix may be
  // gone by then, as the shifted one in search_shift is.
  cached_irn_ = kkt.irn;
  cached_jcn_ = kkt.jcn;
  factored_dim_ = kkt.dim;
  return check_finite_solution(rhs);
}

OrQpError<void> QpKktSolver::resolve(std::span<double> rhs) {
  if (!factored_dim_) {
    return failure(kBackendFailure, "resolve called before a successful factorize_and_solve");
  }
  if (std::ssize(rhs) != *factored_dim_) {
    return failure(QpError::Kind::DimensionMismatch,
                   "resolve RHS length {} but cached factor has dim {}", rhs.size(),
                   *factored_dim_);
  }
  // The inertia was checked when the matrix was factored, so it is not checked again.
  const SymSolverStatus status = backend_->multi_solve(
      /*new_matrix=*/false, cached_irn_, cached_jcn_, 1, rhs, /*check_neg_evals=*/false, 0);
  if (status != SymSolverStatus::Success) return refusal("resolve backend status: ", status);
  return check_finite_solution(rhs);
}

// The backend's residual is small against the multipliers, which in elastic mode are huge. The
// constraints must hold against the step alone, or the iterates drift off their working set.
OrQpError<void> QpKktSolver::refine(const KktTriplet& kkt, Index n, double shift,
                                    std::vector<double> rhs, std::span<double> solution) {
  std::vector<double> correction = std::move(rhs);
  // `kkt` is the matrix without its shift, so the residual of the factored system needs the shift
  // term taken off separately in the next statement.
  subtract_product(kkt, solution, correction);
  blas1::axpy(-shift, solution.first(n), std::span(correction).first(n));
  if (auto solved = resolve(correction); !solved) return solved;
  // The test is relative: for a solution of norm 50, a correction up to 0.5 passes. If both are
  // zero it passes too. On failure the solution is left without the correction.
  if (base::norm_inf(correction) > kLargestCorrection * base::norm_inf(solution)) {
    return inertia_defect(kSingular);
  }
  blas1::axpy(1.0, correction, solution);
  return {};
}

OrQpError<double> QpKktSolver::solve_with_inertia_control(KktTriplet kkt, std::span<double> rhs,
                                                          Index expected_neg, Index n,
                                                          const ActiveSetQpOptions& options) {
  // The solves overwrite `rhs`, yet refinement and a fallback to the full search both need the
  // original.
  const std::vector<double> given_rhs(rhs.begin(), rhs.end());
  const bool has_factor = controlled_ && controlled_->expected_neg == expected_neg &&
                          same_matrix(controlled_->unshifted, kkt);
  // An error on this path is dropped on purpose of the fallback: the search below starts again
  // from the saved right-hand side.
  if (has_factor && resolve(rhs) && refine(kkt, n, controlled_->shift, given_rhs, rhs)) {
    return controlled_->shift;
  }
  OrQpError<double> shift = search_shift(kkt, given_rhs, rhs, expected_neg, n, options);
  // Has to follow the search, since factorize_and_solve clears controlled_ and the search still
  // reads `kkt`.
  if (shift) controlled_ = {std::move(kkt), expected_neg, *shift};
  return shift;
}

OrQpError<double> QpKktSolver::search_shift(const KktTriplet& kkt, const std::vector<double>& rhs,
                                            std::span<double> solution, Index expected_neg, Index n,
                                            const ActiveSetQpOptions& options) {
  double shift = 0.0;
  bool rank_checked = false;
  for (Index shifts_tried = 0;; ++shifts_tried) {
    // Starts from the unshifted matrix each time, so that shifts replace one another and do not
    // add up.
    KktTriplet shifted = kkt;
    add_diagonal_shift(shifted, n, shift);
    std::ranges::copy(rhs, solution.begin());
    OrQpError<void> solved = factorize_and_solve(shifted, solution, expected_neg);
    // The right inertia is not enough: a solution that refinement changes too much counts as
    // singular and leads to the next shift.
    if (solved) solved = refine(kkt, n, shift, rhs, solution);
    if (solved) return shift;
    if (!solved.error().inertia_defect) return base::Unexpected{solved.error()};

    // No shift cures dependent constraints, but rounding would let one pass sooner or later.
    // Suspect them once negative curvature no longer explains the failure.
    if (shift > 0.0 && !rank_checked && backend_->number_of_neg_evals() <= expected_neg) {
      if (has_dependent_constraints(*backend_, kkt, n)) return inertia_defect(kSingular);
      // A shift leaves the constraint rows as they are, so one check holds for the rest of the
      // search.
      rank_checked = true;
    }
    // The unshifted attempt is not counted. With the default options the shifts run 1e-8, 1e-6,
    // 1e-4 and so on, and the twelfth and last is 1e14.
    if (shifts_tried >= options.inertia_max_shifts) return exhaustion(shifts_tried, shift);
    // Zero cannot grow by multiplication, so the first positive shift comes from its own option.
    shift = shift == 0.0 ? options.inertia_shift_initial : shift * options.inertia_shift_factor;
  }
}

}  // namespace tarsel::qp
