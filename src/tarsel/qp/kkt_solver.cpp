#include "tarsel/qp/kkt_solver.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

#include "base/extrema.h"
#include "base/number_text.h"
#include "tarsel/qp/kkt_assembly.h"

namespace tarsel::qp {
namespace {

constexpr auto kBackendFailure = QpError::Kind::LinearSolverFailure;

constexpr std::array<std::string_view, 5> kFormatNames = {
    "TripletFormat", "CsrFormat0Offset", "CsrFormat1Offset", "CsrFullFormat0Offset",
    "CsrFullFormat1Offset"};

base::Unexpected<QpError> refusal(std::string_view prefix, SymSolverStatus status) {
  auto refused = failure(kBackendFailure, "{}{}", prefix, to_string(status));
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
      return inertia_defect("KKT matrix is singular (LICQ violation or rank-deficient Jacobian)");
    case SymSolverStatus::WrongInertia:
      return inertia_defect(
          base::format("KKT inertia mismatch: expected {} negative eigenvalues, got {}",
                       expected_neg, backend.number_of_neg_evals()));
    case SymSolverStatus::CallAgain:
      return failure(kBackendFailure, "backend requested re-call; not yet supported in tarsel-qp");
    case SymSolverStatus::FatalError:
      break;
  }
  return failure(kBackendFailure, "backend reported fatal error");
}

bool same_matrix(const KktTriplet& a, const KktTriplet& b) {
  return a.dim == b.dim && a.irn == b.irn && a.jcn == b.jcn && a.vals == b.vals;
}

}  // namespace

OrQpError<void> check_finite_solution(std::span<const double> solution) {
  if (base::all_finite(solution)) return {};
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
  const SymSolverStatus status = backend_->multi_solve(
      /*new_matrix=*/false, cached_irn_, cached_jcn_, 1, rhs, /*check_neg_evals=*/false, 0);
  if (status != SymSolverStatus::Success) return refusal("resolve backend status: ", status);
  return check_finite_solution(rhs);
}

OrQpError<double> QpKktSolver::solve_with_inertia_control(KktTriplet kkt, std::span<double> rhs,
                                                          Index expected_neg, Index n,
                                                          const ActiveSetQpOptions& options) {
  if (controlled_ && controlled_->expected_neg == expected_neg &&
      same_matrix(controlled_->unshifted, kkt)) {
    if (auto solved = resolve(rhs); !solved) return base::Unexpected{solved.error()};
    return controlled_->shift;
  }
  OrQpError<double> shift = search_shift(kkt, rhs, expected_neg, n, options);
  if (shift) controlled_ = {std::move(kkt), expected_neg, *shift};
  return shift;
}

OrQpError<double> QpKktSolver::search_shift(const KktTriplet& kkt, std::span<double> rhs,
                                            Index expected_neg, Index n,
                                            const ActiveSetQpOptions& options) {
  const std::vector<double> given_rhs(rhs.begin(), rhs.end());
  OrQpError<void> solved = factorize_and_solve(kkt, rhs, expected_neg);
  double shift = 0.0;
  for (Index attempt = 0; !solved; ++attempt) {
    if (!solved.error().inertia_defect) return base::Unexpected{solved.error()};
    if (attempt == options.inertia_max_shifts) {
      return inertia_defect(base::format(
          "inertia control exhausted {} shifts (final δ = {}); reduced Hessian remains non-PD on "
          "null(A_W) — consider an `HessianInertia::Indefinite` problem with no PD reduced "
          "direction, or relax `inertia_shift_factor`",
          attempt, base::decimal_text(shift, 3)));
    }
    shift = attempt == 0 ? options.inertia_shift_initial : shift * options.inertia_shift_factor;
    KktTriplet shifted = kkt;
    add_diagonal_shift(shifted, n, shift);
    std::ranges::copy(given_rhs, rhs.begin());
    solved = factorize_and_solve(shifted, rhs, expected_neg);
  }
  return shift;
}

}  // namespace tarsel::qp
