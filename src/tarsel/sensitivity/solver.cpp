/*
 * Runs an optimisation, keeps a back-solver for the converged point and answers later queries from
 * it. solve() empties `capture_`, and the convergence hook fills it through capture_kkt_factor;
 * the queries need it filled to give a value. Those that take pins go through pinned_rows, which
 * checks the capture and finds the KKT rows, and then build a short-lived SensApplication.
 * Failures from the layers below come back as a SolverError with a kind and a message.
 */
#include "tarsel/sensitivity/solver.h"

#include <string_view>

#include "base/format.h"
#include "base/size_product.h"
#include "tarsel/nlp/voziz_nlp.h"
#include "tarsel/sensitivity/optimize_with_hook.h"
#include "tarsel/sensitivity/sens_application.h"

namespace tarsel {
namespace {

using Kind = SolverError::Kind;
using Failure = base::Unexpected<SolverError>;

Failure not_converged() { return {{Kind::NotConverged, "Solver: not converged"}}; }

Failure back_solve_failed() { return {{Kind::BackSolveFailed, "Solver: back-solve failed"}}; }

// `expected` is a template parameter because callers pass either a plain number or a product
// already turned into text.
template <class Count>
Failure dimension_mismatch(std::string_view what, std::size_t got, const Count& expected) {
  return {{Kind::DimensionMismatch,
           base::format("Solver: {} length {} != expected {}", what, got, expected)}};
}

Failure sensitivity_failed(const std::string& reason) {
  return {{Kind::SensitivityFailed, "Solver: sensitivity computation failed: " + reason}};
}

// An empty list stands for factors of one, which the caller sees as an absent value.
std::optional<std::vector<double>> copy_unless_empty(std::span<const double> factors) {
  if (factors.empty()) return std::nullopt;
  return std::vector<double>(factors.begin(), factors.end());
}

}  // namespace

ApplicationStatus Solver::solve() {
  // Dropped before the run starts, so a solve that does not converge cannot leave answers from the
  // preceding one.
  capture_.reset();
  return optimize_with_hook(application_, problem_,
                            [this](const auto& run) { capture_kkt_factor(run); });
}

void Solver::capture_kkt_factor(const std::shared_ptr<SolveRun>& run) {
  // The hook may run twice in one solve. If the second capture fails, the first must not survive,
  // since it belongs to a replaced run.
  capture_.reset();
  if (auto backsolver = PdSensBacksolver::create(run)) {
    capture_ = std::move(*backsolver);
  } else {
    // The failure is only printed: solve() still returns the status of the optimisation, and later
    // queries find no capture.
    base::print_error("tarsel: Solver could not capture the KKT factor: {}\n", backsolver.error());
  }
}

std::optional<std::size_t> Solver::kkt_dim() const {
  if (!capture_) return std::nullopt;
  return capture_->kkt_dim();
}

std::optional<BlockDims> Solver::block_dims() const {
  if (!capture_) return std::nullopt;
  return capture_->block_dims();
}

Solver::Answer<ScalingFactors> Solver::nlp_scaling() const {
  if (!capture_) return not_converged();
  const VozizNlp& nlp = capture_->nlp();
  return ScalingFactors{.obj = nlp.obj_scaling(),
                        .c_scale = copy_unless_empty(nlp.c_scaling()),
                        .d_scale = copy_unless_empty(nlp.d_scaling())};
}

Solver::Answer<PdPerturbation> Solver::kkt_perturbations() const {
  if (!capture_) return not_converged();
  // Read from the run at the time of the call, so the answer can differ before and after the first
  // back-solve.
  return capture_->perturbation();
}

Solver::Answer<void> Solver::kkt_solve(std::span<const double> rhs, std::span<double> lhs,
                                       bool scaled) const {
  return kkt_solve_many(rhs, lhs, 1, scaled);
}

Solver::Answer<void> Solver::kkt_solve_many(std::span<const double> rhs, std::span<double> lhs,
                                            std::size_t n_rhs, bool scaled) const {
  if (!capture_) return not_converged();
  const base::SizeProduct expected(n_rhs, capture_->kkt_dim());
  // The back-solver checks the lengths too but answers only false; testing them here lets the
  // error name the span and both sizes.
  if (!expected.equals(rhs.size())) return dimension_mismatch("rhs", rhs.size(), expected.text());
  if (lhs.size() != rhs.size()) return dimension_mismatch("lhs", lhs.size(), rhs.size());
  const bool solved = scaled ? capture_->solve_many_cached(rhs, lhs, n_rhs)
                             : capture_->solve_many_natural(rhs, lhs, n_rhs);
  if (!solved) return back_solve_failed();
  return {};
}

Solver::Answer<std::vector<double>> Solver::parametric_step(std::span<const Index> pins,
                                                            std::span<const double> deltas) const {
  // Tested before the capture, so a length mismatch is reported even if nothing has been solved
  // yet.
  if (deltas.size() != pins.size()) return dimension_mismatch("deltas", deltas.size(), pins.size());
  const auto rows = pinned_rows(pins);
  if (!rows) return Failure{rows.error()};
  // Dereferencing `capture_` relies on pinned_rows having succeeded, which it does only with a
  // capture present.
  const SensApplication sens(*capture_, IndexSchurData::from_rows(rows->kkt_rows));
  auto step = sens.parametric_step(deltas);
  if (!step) return sensitivity_failed(step.error());
  // The step covers the whole primal-dual vector. With 20 entries and 4 user variables, entries 0
  // to 3 remain.
  step->resize(capture_->n_user_x());
  return std::move(*step);
}

// An obj_scal of −1 gives the Hessian of the optimal objective value itself, as the unscaled
// matrix is its negative.
Solver::Answer<std::vector<double>> Solver::reduced_hessian(std::span<const Index> pins,
                                                            double obj_scal) const {
  const auto rows = pinned_rows(pins);
  if (!rows) return Failure{rows.error()};
  const SensApplication sens(*capture_, IndexSchurData::from_rows(rows->kkt_rows), obj_scal);
  auto hessian = sens.compute_reduced_hessian();
  if (!hessian) return sensitivity_failed(hessian.error());
  return std::move(*hessian);
}

Solver::Answer<std::vector<double>> Solver::reduced_hessian_scaled(std::span<const Index> pins,
                                                                   double obj_scal) const {
  auto hessian = reduced_hessian(pins, obj_scal);
  if (!hessian) return hessian;
  // The second lookup of the pins needs no check: reduced_hessian has just succeeded with the same
  // pins and capture. `obj_scal` stays in the result as a plain factor.
  return scale_reduced_hessian(std::move(*hessian), pinned_rows(pins)->pin_g_scaling,
                               capture_->nlp().obj_scaling());
}

// Shared entry point of the pin queries. A missing capture and a bad pin give different error
// kinds, and the pin message keeps the back-solver's reason.
Solver::Answer<PinnedRows> Solver::pinned_rows(std::span<const Index> pins) const {
  if (!capture_) return not_converged();
  auto rows = capture_->pin_kkt_rows(pins);
  if (!rows) return sensitivity_failed(rows.error());
  return std::move(*rows);
}

}  // namespace tarsel
