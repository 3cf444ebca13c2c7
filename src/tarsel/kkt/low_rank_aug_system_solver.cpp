/*
 * Solves with a Hessian that is a diagonal plus low-rank terms by factoring the system with the
 * diagonal alone and then correcting the solution. `solve` factors, builds one correction for V
 * and one for U through back-solves with that factor, and adds them to the solution; `resolve`
 * repeats just the back-solve and the additions. The diagonal and the corrections are cached under
 * a key of the system's tags and scalars, and are rebuilt when it changes. The wrapped solver must
 * hold the factor before a correction can be built.
 */
#include "tarsel/kkt/low_rank_aug_system_solver.h"

#include <cstddef>
#include <utility>

#include "tarsel/linalg/dense_vector.h"
#include "tarsel/linalg/low_rank_update_sym_matrix.h"

namespace tarsel {
namespace {

constexpr const char* kNeedsDenseVectors =
    "LowRankAugSystemSolver currently requires DenseVector RHS/solutions";

const LowRankUpdateSymMatrix* low_rank_hessian(const AugSystem& system) {
  return system.W != nullptr ? system.W->as<LowRankUpdateSymMatrix>() : nullptr;
}

// Computes P·reduced, which has one entry per row of P and so the full length of x.
SharedVector expanded(const Matrix& p, const Vector& reduced) {
  auto full = std::make_shared<DenseVector>(p.n_rows());
  p.mult_vector(1.0, reduced, 0.0, *full);
  return full;
}

/// The diagonal part of `w_factor`·W in the x space.
SharedVector diagonal_part(const LowRankUpdateSymMatrix& w, double w_factor) {
  // With a factor other than 1 the Hessian counts as zero, but the wrapped solver still gets a
  // diagonal of full length.
  if (w_factor != 1.0) return std::make_shared<DenseVector>(w.dim(), 0.0);
  const DenseVector& d = as_dense(*w.d(), kNeedsDenseVectors);
  return w.p_lowrank() && w.reduced_diag() ? expanded(*w.p_lowrank(), d) : w.d();
}

/// The columns of V or U in the x space.
MultiVectorMatrix in_x_space(const LowRankUpdateSymMatrix& w, const MultiVectorMatrix& columns) {
  if (!w.p_lowrank()) return columns;
  MultiVectorMatrix result(w.dim(), columns.n_cols());
  for (Index j = 0; j < columns.n_cols(); ++j) {
    result.set_column(j, expanded(*w.p_lowrank(), columns.column(j)));
  }
  return result;
}

// An absent operand gets the default tag, so it still fills its place in the key.
Tag tag_of(const Tagged* object) { return object != nullptr ? object->tag() : Tag{}; }

}  // namespace

LowRankAugSystemSolver::LowRankAugSystemSolver(std::unique_ptr<AugSystemSolver> inner_solver)
    : inner_(std::move(inner_solver)) {}

Index LowRankAugSystemSolver::number_of_neg_evals() const {
  return provides_inertia() ? inner_->number_of_neg_evals() : num_neg_evals_;
}

SymSolverStatus LowRankAugSystemSolver::solve(const AugSystem& system, const AugRhs& rhs,
                                              const AugSolution& sol, bool check_neg_evals,
                                              Index num_neg_evals_expected) {
  // Cleared before any exit, so that a failed solve, or one passed on unchanged, cannot leave
  // `resolve` using corrections with a factor they do not belong to.
  factored_ = false;
  const bool check = check_neg_evals && provides_inertia();
  const LowRankUpdateSymMatrix* w = low_rank_hessian(system);
  if (w == nullptr) return inner_->solve(system, rhs, sol, check, num_neg_evals_expected);

  const Inputs inputs = inputs_of(system);
  if (last_inputs_ != inputs) {
    for (const Vector* block : {&rhs.x, &rhs.s, &rhs.c, &rhs.d}) {
      base::check(block->as<DenseVector>() != nullptr, kNeedsDenseVectors);
    }
    // The key is dropped before the rebuild and stored again only after everything has succeeded.
    // If the factorization or a correction fails in between, the next solve finds no key and
    // starts afresh instead of using a half-built set.
    last_inputs_.reset();
    corrections_.clear();
    w_diag_.emplace(diagonal_part(*w, system.W_factor));
  }
  const AugSystem diagonal = diagonal_system(system);
  SymSolverStatus status = inner_->solve(diagonal, rhs, sol, check, num_neg_evals_expected);
  // An empty key here means that the corrections were cleared above. They are built after the
  // inner solve because their columns come from back-solves with its factor.
  if (status == SymSolverStatus::Success && !last_inputs_ && system.W_factor == 1.0) {
    status = set_up_low_rank(*w, diagonal);
  }
  if (status != SymSolverStatus::Success) return status;

  last_inputs_ = inputs;
  factored_ = true;
  apply_low_rank_corrections(rhs, sol);
  return status;
}

SymSolverStatus LowRankAugSystemSolver::resolve(const AugSystem& system, const AugRhs& rhs,
                                                const AugSolution& sol) {
  // Without a matching factor the base class takes over, since the stored corrections hold for one
  // system only.
  if (!factored_ || last_inputs_ != inputs_of(system)) {
    return AugSystemSolver::resolve(system, rhs, sol);
  }
  const SymSolverStatus status = inner_->resolve(diagonal_system(system), rhs, sol);
  if (status == SymSolverStatus::Success) apply_low_rank_corrections(rhs, sol);
  return status;
}

LowRankAugSystemSolver::Inputs LowRankAugSystemSolver::inputs_of(const AugSystem& system) {
  return cache_key(tag_of(system.W), system.W_factor, tag_of(system.D_x), system.delta_x,
                   tag_of(system.D_s), system.delta_s, system.J_c, tag_of(system.D_c),
                   system.delta_c, system.J_d, tag_of(system.D_d), system.delta_d);
}

AugSystem LowRankAugSystemSolver::diagonal_system(const AugSystem& system) const {
  AugSystem diagonal = system;
  // Points into this solver's own member, so the returned system must not outlive the current
  // `w_diag_`. The factor is 1 because `diagonal_part` has already taken `W_factor` into account.
  diagonal.W = &w_diag_.value();
  diagonal.W_factor = 1.0;
  return diagonal;
}

SymSolverStatus LowRankAugSystemSolver::set_up_low_rank(const LowRankUpdateSymMatrix& w,
                                                        const AugSystem& diagonal) {
  SymSolverStatus status = SymSolverStatus::Success;
  // V has to come first: the columns for U must be solved with K₁, and `add_correction` gets from
  // K₀ to K₁ by applying the corrections already stored.
  if (w.v()) status = add_correction(1.0, in_x_space(w, *w.v()), diagonal);
  if (w.u() && status == SymSolverStatus::Success) {
    status = add_correction(-1.0, in_x_space(w, *w.u()), diagonal);
  }
  return status;
}

SymSolverStatus LowRankAugSystemSolver::add_correction(double sign, const MultiVectorMatrix& m,
                                                       const AugSystem& diagonal) {
  const Index rank = m.n_cols();
  const DenseVector zero_c(diagonal.J_c.n_rows(), 0.0);
  const DenseVector zero_d(diagonal.J_d.n_rows(), 0.0);
  // The blocks are in the order x, s, c, d. The s block takes its row count from d, as there is
  // one slack per row of J_d.
  BlockColumns solved{MultiVectorMatrix(m.n_rows(), rank), MultiVectorMatrix(zero_d.dim(), rank),
                      MultiVectorMatrix(zero_c.dim(), rank), MultiVectorMatrix(zero_d.dim(), rank)};
  for (Index j = 0; j < rank; ++j) {
    // The column is placed in the block first and filled by the solver afterwards, through the
    // same shared vector.
    const auto new_column = [j](MultiVectorMatrix& block) -> Vector& {
      const auto column = std::make_shared<DenseVector>(block.n_rows());
      block.set_column(j, column);
      return *column;
    };
    const SymSolverStatus status = inner_->resolve(diagonal, {m.column(j), zero_d, zero_c, zero_d},
                                                   {new_column(solved[0]), new_column(solved[1]),
                                                    new_column(solved[2]), new_column(solved[3])});
    if (status != SymSolverStatus::Success) return status;
  }
  // For V the list is empty and the columns stay K₀⁻¹·V. For U this turns K₀⁻¹·U into K₁⁻¹·U.
  for (const Correction& earlier : corrections_) earlier.apply(m, solved);

  DenseSymMatrix capacitance(rank);
  for (Index j = 0; j < rank; ++j) capacitance.entry_mut(j, j) = 1.0;
  // Forms I + sign·Bᵀ·M. The x rows of B suffice, because M is zero in the other blocks.
  capacitance.rank_update_transpose(solved[0], m, sign, 1.0);
  DenseGenMatrix factor(rank, rank);
  // Cholesky succeeds only for a positive definite matrix, which is the inertia test. With one
  // column of U and ũ·u = 0.4 the entry is 0.6 and passes; with 1.5 it is −0.5, and the caller is
  // told to shift the matrix.
  if (!factor.compute_cholesky_factor(capacitance)) {
    ++num_neg_evals_;
    return SymSolverStatus::WrongInertia;
  }
  corrections_.push_back({sign, std::move(solved), std::move(factor)});
  return SymSolverStatus::Success;
}

void LowRankAugSystemSolver::apply_low_rank_corrections(const AugRhs& rhs,
                                                        const AugSolution& sol) const {
  // The terms read `rhs` and add to `sol`, so they do not see each other's effect. This needs
  // `rhs` and `sol` to be separate vectors.
  for (auto term = corrections_.rbegin(); term != corrections_.rend(); ++term) {
    term->apply(rhs, sol);
  }
}

void LowRankAugSystemSolver::Correction::apply(const AugRhs& rhs, const AugSolution& sol) const {
  const auto& [b_x, b_s, b_c, b_d] = columns;
  DenseVector weights(b_x.n_cols());
  const std::span<double> products = weights.values_for_overwrite();
  // Scalar example with K₀ = 2, V = 1 and a right-hand side of 3: B is 0.5 and the small matrix
  // 1.5, the uncorrected solution is 1.5 and the product 1.5. The weight becomes 1.5 / 1.5 = 1,
  // and 1.5 − 0.5·1 = 1 is indeed 3 / (2 + 1).
  for (Index j = 0; j < b_x.n_cols(); ++j) {
    products[j] = b_x.column(j).dot(rhs.x) + b_s.column(j).dot(rhs.s) + b_c.column(j).dot(rhs.c) +
                  b_d.column(j).dot(rhs.d);
  }
  factor.cholesky_solve_vector(weights);
  b_x.mult_vector(-sign, weights, 1.0, sol.x);
  b_s.mult_vector(-sign, weights, 1.0, sol.s);
  b_c.mult_vector(-sign, weights, 1.0, sol.c);
  b_d.mult_vector(-sign, weights, 1.0, sol.d);
}

void LowRankAugSystemSolver::Correction::apply(const MultiVectorMatrix& m,
                                               BlockColumns& solved) const {
  const MultiVectorMatrix& b_x = columns[0];
  DenseGenMatrix weights(b_x.n_cols(), m.n_cols());
  for (Index j = 0; j < m.n_cols(); ++j) {
    for (Index i = 0; i < b_x.n_cols(); ++i) {
      // `m` has no s, c or d rows, so the x block gives the whole product, yet the update below
      // must reach all four blocks.
      weights.entry_mut(i, j) = b_x.column(i).dot(m.column(j));
    }
  }
  factor.cholesky_solve_matrix(weights);
  for (std::size_t block = 0; block < solved.size(); ++block) {
    solved[block].add_product_with_dense(columns[block], weights, -sign, 1.0);
  }
}

}  // namespace tarsel
