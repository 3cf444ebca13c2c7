/*
 * Shrinks the restoration problem's augmented system to the original variables, has a wrapped
 * solver solve that, and computes the steps of the elastic slacks afterwards. `solve` first
 * reduces the matrix, which leaves Jacobian values, inverses and diagonals in `c_` and `d_` and
 * the Hessian in one of two members. `solve_reduced` then builds the right-hand side from those
 * inverses, calls the wrapped solver and back-substitutes. `resolve` leaves out the matrix
 * reduction and works from what the last `solve` stored, which is why it depends on `factored_`.
 */
#include "tarsel/restoration/aug_resto_system_solver.h"

#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/check.h"
#include "base/extrema.h"
#include "base/number_text.h"
#include "tarsel/observability/debug_switch.h"
#include "tarsel/restoration/resto_hessian.h"

namespace tarsel {
namespace {

const GenTMatrix& as_jacobian(const Matrix& matrix) {
  const auto* triplets = matrix.as<GenTMatrix>();
  base::check(triplets != nullptr, "AugRestoSystemSolver: J_c and J_d must be GenTMatrix");
  return *triplets;
}

// Copies the first `count` indices. Nothing checks `count` here, so it has to lie between 0 and
// the size of `indices`.
std::vector<Index> leading(std::span<const Index> indices, Index count) {
  return {indices.begin(), indices.begin() + count};
}

/// The structure of a restoration Jacobian without the two identities that end it.
std::shared_ptr<const GenTMatrixSpace> orig_columns(const GenTMatrix& jacobian, Index n_orig) {
  // Each row has one identity entry for n and one for p. With 3 rows and 10 nonzeros, 10 − 2·3 = 4
  // entries remain. They are cut off by position and not by column, so the triplets of both
  // identities have to be stored last.
  const Index count = jacobian.nonzeros() - 2 * jacobian.n_rows();
  return std::make_shared<GenTMatrixSpace>(jacobian.n_rows(), n_orig,
                                           leading(jacobian.irows(), count),
                                           leading(jacobian.jcols(), count));
}

/// out ← 1 / (σ + δ).
void invert_shifted(const Vector& sigma, double delta, Vector& out) {
  // The sum is formed in `out`, so the caller's σ stays as it is. No entry of σ + δ may be zero,
  // because the reciprocal follows directly; σ = 3 and δ = 1 give 0.25.
  out.copy(sigma);
  if (delta != 0.0) out.add_scalar(delta);
  out.element_wise_reciprocal();
}

std::string traced(double value) { return base::exponent_text(value, 3); }

// Logs the largest absolute entry of each vector on one line. The vectors must be dense, and an
// empty one shows as 0.
void trace_norms(std::initializer_list<std::pair<std::string_view, const Vector&>> vectors) {
  std::string norms;
  for (const auto& [name, vector] : vectors) {
    double norm = 0.0;
    for (const double entry : as_dense(vector).values()) {
      norm = base::max_ignoring_nan(norm, std::abs(entry));
    }
    norms += base::format(" ||{}||={}", name, traced(norm));
  }
  log::debug(log::kRestoration, "[resto-aug]  {}", norms);
}

}  // namespace

// The four vectors take their size from `jacobian`, so it has to stay declared before them in the
// class: members are initialized in that order. Only the structure is settled here; the values
// arrive with `reduce_matrix`.
AugRestoSystemSolver::ReducedRows::ReducedRows(ElasticPair pair, const Matrix& resto_jacobian,
                                               Index n_orig)
    : elastics(pair),
      jacobian(orig_columns(as_jacobian(resto_jacobian), n_orig)),
      inverse_n(jacobian.n_rows()),
      inverse_p(jacobian.n_rows()),
      diagonal(jacobian.n_rows()),
      rhs(jacobian.n_rows()) {}

// Has to run before `reduce_rhs` and `recover_elastics`, since both read the inverses that are
// stored here.
void AugRestoSystemSolver::ReducedRows::reduce_matrix(const AugSystem& system,
                                                      const Matrix& resto_jacobian,
                                                      const Vector* d) {
  // The values are in the order of the triplets, so those of the two identities are at the end and
  // `first` drops them.
  jacobian.set_values(as_jacobian(resto_jacobian).values().first(jacobian.nonzeros()));
  invert_shifted(block_of(*system.D_x, elastics.n), system.delta_x, inverse_n);
  invert_shifted(block_of(*system.D_x, elastics.p), system.delta_x, inverse_p);
  // The old content is discarded, and `diagonal` becomes N + P, plus D where there is one. The
  // shift of the rows is left out because `reduced_system` hands it on separately. Shifted sigmas
  // of 2 and 4 with D = 0.1 give 0.5 + 0.25 + 0.1 = 0.85.
  diagonal.add_two_vectors(1.0, inverse_n, 1.0, inverse_p, 0.0);
  if (d != nullptr) diagonal.axpy(1.0, *d);
}

void AugRestoSystemSolver::ReducedRows::reduce_rhs(const Vector& rhs_x, const Vector& rhs_rows) {
  const std::span<const double> r = as_dense(rhs_rows).values();
  const std::span<const double> r_n = block_of(rhs_x, elastics.n).values();
  const std::span<const double> r_p = block_of(rhs_x, elastics.p).values();
  const std::span<const double> inv_n = inverse_n.values();
  const std::span<const double> inv_p = inverse_p.values();
  const std::span<double> out = rhs.values_for_overwrite();
  for (std::size_t i = 0; i < out.size(); ++i) {
    // The signs differ because n enters its row with +1 and p with −1. For r = 5, N = 0.5, r_n =
    // 2, P = 0.25 and r_p = 8 this is 5 − 1 + 2 = 6.
    out[i] = r[i] - inv_n[i] * r_n[i] + inv_p[i] * r_p[i];
  }
}

// Back-substitution, which needs the finished Δy of the same rows and the inverses of the matrix
// that it was solved with. It writes the two elastic blocks of its own group and no other part of
// `sol_x`.
void AugRestoSystemSolver::ReducedRows::recover_elastics(const Vector& rhs_x, const Vector& sol_y,
                                                         Vector& sol_x) const {
  DenseVector& sol_n = block_mut(sol_x, elastics.n);
  // With N = 0.5, r_n = 2 and Δy = 1 this step gives 1, and the multiplication turns it into Δn =
  // 0.5. For p the sign of Δy is reversed.
  sol_n.add_two_vectors(1.0, block_of(rhs_x, elastics.n), -1.0, sol_y, 0.0);
  sol_n.element_wise_multiply(inverse_n);
  DenseVector& sol_p = block_mut(sol_x, elastics.p);
  sol_p.add_two_vectors(1.0, block_of(rhs_x, elastics.p), 1.0, sol_y, 0.0);
  sol_p.element_wise_multiply(inverse_p);
}

// The debug switch is read once, so turning it on or off later does not affect a solver that
// already exists.
AugRestoSystemSolver::AugRestoSystemSolver(std::unique_ptr<AugSystemSolver> orig_aug_solver)
    : wrapped_(std::move(orig_aug_solver)),
      trace_(debug_switch_is_on("TARSEL_RESTO_DBG", log::kRestoration)) {}

bool AugRestoSystemSolver::increase_quality() {
  // Cleared whatever the wrapped solver answers, so that the next `resolve` does not use a factor
  // from before the change.
  factored_ = false;
  return wrapped_->increase_quality();
}

SymSolverStatus AugRestoSystemSolver::solve(const AugSystem& system, const AugRhs& rhs,
                                            const AugSolution& sol, bool check_neg_evals,
                                            Index num_neg_evals_expected) {
  reduce_matrix(system);
  const SymSolverStatus status = solve_reduced(system, rhs, sol, [&](const auto&... reduced) {
    return wrapped_->solve(reduced..., check_neg_evals, num_neg_evals_expected);
  });
  // Any other status clears the flag as well, so a factor from an earlier `solve` is not taken for
  // one of the new matrix.
  factored_ = status == SymSolverStatus::Success;
  return status;
}

SymSolverStatus AugRestoSystemSolver::resolve(const AugSystem& system, const AugRhs& rhs,
                                              const AugSolution& sol) {
  // The remaining path reuses the stored reductions and the wrapped factor. `system` must
  // therefore have the same matrix as in the last `solve`; only the right-hand side may differ.
  if (!factored_) return AugSystemSolver::resolve(system, rhs, sol);
  return solve_reduced(system, rhs, sol,
                       [&](const auto&... reduced) { return wrapped_->resolve(reduced...); });
}

void AugRestoSystemSolver::reduce_matrix(const AugSystem& system) {
  base::check(system.W != nullptr, "AugRestoSystemSolver: W must be present (resto Hessian)");
  base::check(system.D_x != nullptr,
              "AugRestoSystemSolver: D_x must be present (5-block compound)");
  const Index n_orig = block_of(*system.D_x, kOrigBlock).dim();
  // `d_` is created last, so if it exists, `c_` does too. Later systems only replace values, which
  // requires their Jacobians to keep the sparsity pattern of the first.
  if (!d_) {
    c_.emplace(kElasticsOfC, system.J_c, n_orig);
    d_.emplace(kElasticsOfD, system.J_d, n_orig);
  }
  reduce_hessian(*system.W, n_orig);
  c_->reduce_matrix(system, system.J_c, system.D_c);
  d_->reduce_matrix(system, system.J_d, system.D_d);
}

void AugRestoSystemSolver::reduce_hessian(const SymMatrix& w, Index n_orig) {
  const auto* low_rank = w.as<LowRankUpdateSymMatrix>();
  // Assigned on every call, so that an exact Hessian after a low-rank one resets it to null.
  // `reduced_system` and `trace_system` choose between the two forms by this pointer.
  low_rank_w_ = low_rank != nullptr ? orig_block_of(*low_rank) : nullptr;
  if (low_rank_w_) return;

  const auto* exact = w.as<SymTMatrix>();
  base::check(exact != nullptr,
              "AugRestoSystemSolver: resto W must be a SymTMatrix or LowRankUpdateSymMatrix");
  if (!exact_w_) {
    // All triplets are taken over while the dimension drops to `n_orig`. This works only if the
    // restoration Hessian has no entries in the rows and columns of the elastic slacks.
    const Index count = exact->nonzeros();
    exact_w_.emplace(std::make_shared<SymTMatrixSpace>(n_orig, leading(exact->irows(), count),
                                                       leading(exact->jcols(), count)));
  }
  exact_w_->set_values(exact->values());
}

// The result refers to members of this object and to parts of `system`, so it must not outlive
// either, and `reduce_matrix` has to come first. `delta_x` still applies to the original
// variables; its effect on the elastic slacks is already in the two diagonals.
AugSystem AugRestoSystemSolver::reduced_system(const AugSystem& system) const {
  return {.J_c = c_->jacobian,
          .J_d = d_->jacobian,
          .W = low_rank_w_ ? low_rank_w_.get() : &*exact_w_,
          .W_factor = system.W_factor,
          .D_x = &block_of(*system.D_x, kOrigBlock),
          .delta_x = system.delta_x,
          .D_s = system.D_s,
          .delta_s = system.delta_s,
          .D_c = &c_->diagonal,
          .delta_c = system.delta_c,
          .D_d = &d_->diagonal,
          .delta_d = system.delta_d};
}

SymSolverStatus AugRestoSystemSolver::solve_reduced(const AugSystem& system, const AugRhs& rhs,
                                                    const AugSolution& sol,
                                                    WrappedSolve wrapped_solve) {
  if (trace_) trace_system(system);
  c_->reduce_rhs(rhs.x, rhs.c);
  d_->reduce_rhs(rhs.x, rhs.d);
  // The wrapped solver writes directly into the caller's solution: the original block of x, and s,
  // c and d. Only the elastic blocks are still open afterwards.
  const SymSolverStatus status =
      wrapped_solve(reduced_system(system), {block_of(rhs.x, kOrigBlock), rhs.s, c_->rhs, d_->rhs},
                    {block_mut(sol.x, kOrigBlock), sol.s, sol.c, sol.d});
  // After a failure there is no usable Δy, so the elastic blocks are left unwritten.
  if (status != SymSolverStatus::Success) return status;

  c_->recover_elastics(rhs.x, sol.c, sol.x);
  d_->recover_elastics(rhs.x, sol.d, sol.x);
  if (trace_) trace_solution(system, rhs, sol);
  return status;
}

void AugRestoSystemSolver::trace_system(const AugSystem& system) const {
  const Index n_orig = c_->jacobian.n_cols();
  // For a low-rank Hessian, W.nz shows the dimension and not a count of entries. The Jacobian
  // counts include the identities of the elastic slacks.
  log::debug(log::kRestoration,
             "[resto-aug] n_orig={} m_eq={} m_ineq={} W.nz={} J_c.nz={} J_d.nz={} delta_x={} "
             "delta_c={} delta_d={}",
             n_orig, system.J_c.n_rows(), system.J_d.n_rows(),
             low_rank_w_ ? n_orig : exact_w_->nonzeros(), as_jacobian(system.J_c).nonzeros(),
             as_jacobian(system.J_d).nonzeros(), traced(system.delta_x), traced(system.delta_c),
             traced(system.delta_d));
}

void AugRestoSystemSolver::trace_solution(const AugSystem& system, const AugRhs& rhs,
                                          const AugSolution& sol) const {
  trace_norms({{"sigma_orig", block_of(*system.D_x, kOrigBlock)},
               {"sigma_n_c", block_of(*system.D_x, kNcBlock)},
               {"sigma_p_c", block_of(*system.D_x, kPcBlock)},
               {"sigma_n_d", block_of(*system.D_x, kNdBlock)},
               {"sigma_p_d", block_of(*system.D_x, kPdBlock)}});
  trace_norms({{"rhs_x_orig", block_of(rhs.x, kOrigBlock)},
               {"rhs_n_c", block_of(rhs.x, kNcBlock)},
               {"rhs_p_c", block_of(rhs.x, kPcBlock)},
               {"rhs_n_d", block_of(rhs.x, kNdBlock)},
               {"rhs_p_d", block_of(rhs.x, kPdBlock)},
               {"rhs_c", rhs.c},
               {"rhs_d", rhs.d}});
  // The diagonals appear as N + P + D, without `delta_c` and `delta_d`.
  trace_norms({{"rhs_cR", c_->rhs},
               {"rhs_dR", d_->rhs},
               {"D_cR", c_->diagonal},
               {"D_dR", d_->diagonal},
               {"sol_x_orig", block_of(sol.x, kOrigBlock)},
               {"sol_y_c", sol.c},
               {"sol_y_d", sol.d}});
}

}  // namespace tarsel
