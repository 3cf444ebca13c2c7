/*
 * Passes a symmetric triplet matrix to a backend in the layout it wants, optionally scaled.
 * `initialize_structure` stores the pattern and must come first; `multi_solve` then loads the
 * values if a new factor is due, scales the right-hand sides on the way in and the solutions on
 * the way out. The scaling factors stay in force until the next factorization, so solves that
 * reuse a factor scale just as its matrix was scaled.
 */
#include "tarsel/linsol/t_sym_linear_solver.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "base/check.h"
#include "tarsel/linalg/triplet_convert.h"

namespace tarsel {
namespace {

std::unique_ptr<TripletConverter> converter_to(MatrixFormat format) {
  switch (format) {
    case MatrixFormat::CsrFormat0Offset:
      return std::make_unique<TripletConverter>(0, /*full=*/false);
    case MatrixFormat::CsrFormat1Offset:
      return std::make_unique<TripletConverter>(1, /*full=*/false);
    case MatrixFormat::CsrFullFormat0Offset:
      return std::make_unique<TripletConverter>(0, /*full=*/true);
    case MatrixFormat::CsrFullFormat1Offset:
      return std::make_unique<TripletConverter>(1, /*full=*/true);
    case MatrixFormat::TripletFormat:
      break;
  }
  return nullptr;
}

}  // namespace

// The later initializers read the members because the parameters are already moved from, which
// relies on `backend_` and `scaling_method_` being declared first. `backend` must not be null.
TSymLinearSolver::TSymLinearSolver(std::unique_ptr<SymLinearSolverBackend> backend,
                                   std::unique_ptr<SymScalingMethod> scaling_method,
                                   bool linear_scaling_on_demand)
    : backend_(std::move(backend)),
      scaling_method_(std::move(scaling_method)),
      converter_(converter_to(backend_->matrix_format())),
      use_scaling_(scaling_method_ && !linear_scaling_on_demand) {}

// Defined here because the header only declares `TripletConverter`, and destroying the
// `unique_ptr` to it needs the complete type.
TSymLinearSolver::TSymLinearSolver(TSymLinearSolver&&) noexcept = default;
TSymLinearSolver& TSymLinearSolver::operator=(TSymLinearSolver&&) noexcept = default;
TSymLinearSolver::~TSymLinearSolver() = default;

SymSolverStatus TSymLinearSolver::initialize_structure(Index dim, std::vector<Index> irn,
                                                       std::vector<Index> jcn) {
  base::check(irn.size() == jcn.size(), "irn and jcn must have same length");
  if (!std::in_range<Index>(irn.size())) return SymSolverStatus::FatalError;
  dim_ = dim;
  airn_ = std::move(irn);
  ajcn_ = std::move(jcn);
  // The zeros only reserve space: with scaling on, the first solve on a new pattern must pass
  // `new_matrix`, or the right-hand sides are multiplied by 0.
  if (scaling_method_) scaling_factors_.assign(dim, 0.0);

  // This has to run before `backend_ia` and `backend_ja`, which read the converted pattern.
  const Index nnz =
      converter_ ? converter_->init_structure(dim, airn_, ajcn_) : static_cast<Index>(airn_.size());
  return backend_->initialize_structure(dim, nnz, backend_ia(), backend_ja());
}

SymSolverStatus TSymLinearSolver::multi_solve(std::span<const double> values, bool new_matrix,
                                              Index nrhs, std::span<double> rhs,
                                              bool check_neg_evals, Index expected_neg) {
  base::check(values.size() >= airn_.size(), "values must match nnz");
  dump_.offer(dim_, airn_, ajcn_, values, nrhs, rhs);
  values = values.first(airn_.size());

  // A factor made before scaling was switched on belongs to the unscaled matrix, so it is replaced
  // even without `new_matrix`.
  const bool refactor = new_matrix || just_switched_on_scaling_;
  if (refactor) {
    if (use_scaling_) compute_scaling_factors(values);
    load_values(values);
  }

  // With S = diag(s), A·x = b is S·A·S·y = S·b and x = S·y.
  scale_columns(rhs);
  // A retry passes `rhs` as it stands, already scaled, and so counts on the backend to leave it
  // alone when it answers `CallAgain`. After a failure `rhs` is not scaled back, so a caller that
  // tries again has to fill it anew.
  for (int attempt = 0; attempt < kMaxCallAgainAttempts; ++attempt) {
    const SymSolverStatus status = backend_->multi_solve(refactor, backend_ia(), backend_ja(), nrhs,
                                                         rhs, check_neg_evals, expected_neg);
    if (status == SymSolverStatus::Success) scale_columns(rhs);
    if (status != SymSolverStatus::CallAgain) return status;
    load_values(values);
  }
  return SymSolverStatus::FatalError;
}

bool TSymLinearSolver::increase_quality() {
  if (!scaling_method_ || use_scaling_) return backend_->increase_quality();
  use_scaling_ = true;
  just_switched_on_scaling_ = true;
  return true;
}

std::span<const Index> TSymLinearSolver::backend_ia() const {
  return converter_ ? converter_->row_ptr() : airn();
}

std::span<const Index> TSymLinearSolver::backend_ja() const {
  return converter_ ? converter_->col_idx() : ajcn();
}

void TSymLinearSolver::compute_scaling_factors(std::span<const double> values) {
  const bool computed = scaling_method_->compute_scaling_factors(
      dim_, static_cast<Index>(values.size()), airn_, ajcn_, values, scaling_factors_);
  base::check(computed, "scaling method failed");
  just_switched_on_scaling_ = false;
}

void TSymLinearSolver::load_values(std::span<const double> values) {
  if (use_scaling_) {
    scaled_values_.resize(values.size());
    for (std::size_t k = 0; k < values.size(); ++k) {
      // The indices are 1-based. Factors 0.5 and 0.25 turn an entry 8 at (2, 1) into 8 · (0.25 ·
      // 0.5) = 1. Multiplying the factors first gives (1, 2) exactly the same weight as (2, 1).
      scaled_values_[k] =
          values[k] * (scaling_factors_[airn_[k] - 1] * scaling_factors_[ajcn_[k] - 1]);
    }
    values = scaled_values_;
  }
  if (converter_) {
    converter_->convert_values(values, backend_->values_mut());
  } else {
    std::copy(values.begin(), values.end(), backend_->values_mut().begin());
  }
}

void TSymLinearSolver::scale_columns(std::span<double> columns) const {
  // With a height of 0, `subspan` would never shorten the span and the loop below would not end.
  if (!use_scaling_ || dim_ == 0) return;
  const std::size_t height = scaling_factors_.size();
  // The number of columns follows from the length alone: 6 values with `dim_` 3 are two columns.
  for (; columns.size() >= height; columns = columns.subspan(height)) {
    for (std::size_t i = 0; i < height; ++i) columns[i] *= scaling_factors_[i];
  }
}

}  // namespace tarsel
