/*
 * Solves KKT systems for a changing working set by bordering one factorization. `refactor` sets
 * the base K₀ and empties the border; after that each `toggle` adds two columns to W and Z and two
 * rows and columns to C, without touching the factor. `solve` combines the factor with a dense
 * elimination on C and refines the result once. Since the cost of C grows with the border, it is
 * for the caller to watch `border()` and refactor.
 */
#include "tarsel/qp/schur_kkt.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <utility>

#include "tarsel/linalg/blas1.h"
#include "tarsel/qp/kkt_assembly.h"

namespace tarsel::qp {
namespace {

/// Spreads the constraint rows of a working-set matrix to their fixed places in K_max.
KktTriplet assemble_fixed_size_kkt(const ActiveSetQpProblem& problem, const WorkingSet& working_set,
                                   std::span<const Index> members) {
  const Index n = problem.n;
  KktTriplet kkt = assemble_working_set_kkt(problem, members);
  for (Index& row : kkt.irn) {
    // The assembled rows are numbered by position in `members`, and here they move to the row that
    // the constraint owns. With n = 2 and members = {3}, row 3 becomes 2 + 1 + 3 = 6.
    if (row > n) row = n + 1 + members[row - n - 1];
  }
  kkt.dim = n;
  for (Index k = 0; k < problem.m + n; ++k) {
    ++kkt.dim;
    // An inactive constraint has no gradient in the matrix, so without the unit diagonal its row
    // would be empty and K_max singular.
    if (working_set[k] == ActiveStatus::Inactive) append_entry(kkt, kkt.dim, kkt.dim, 1.0);
  }
  return kkt;
}

/// t ← C⁻¹·t by Gaussian elimination with partial pivoting.
OrQpError<void> solve_dense(std::vector<std::vector<double>> C, std::span<double> t) {
  // C is taken by value because elimination destroys it, while the caller's copy must survive for
  // later solves and borders.
  const std::size_t order = t.size();
  for (std::size_t col = 0; col < order; ++col) {
    std::size_t pivot = col;
    for (std::size_t row = col + 1; row < order; ++row) {
      if (std::abs(C[row][col]) > std::abs(C[pivot][col])) pivot = row;
    }
    if (C[pivot][col] == 0.0) {
      return inertia_defect(base::format("Schur block is singular at column {}", col));
    }
    std::swap(C[col], C[pivot]);
    std::swap(t[col], t[pivot]);
    for (std::size_t row = col + 1; row < order; ++row) {
      const double factor = C[row][col] / C[col][col];
      blas1::axpy(-factor, C[col], C[row]);
      t[row] -= factor * t[col];
    }
  }
  for (std::size_t row = order; row-- > 0;) {
    for (std::size_t col = row + 1; col < order; ++col) t[row] -= C[row][col] * t[col];
    t[row] /= C[row][row];
  }
  return {};
}

}  // namespace

OrQpError<void> SchurKkt::refactor(const WorkingSet& working_set,
                                   const ActiveSetQpOptions& options) {
  const std::vector<Index> members = working_set.members();
  std::vector<double> zeros(dim());
  K0_ = assemble_fixed_size_kkt(problem_, working_set, members);
  // The right-hand side is zero because the factorization and its shift are what is wanted. The
  // count covers the active rows alone, since the unit diagonals of the others contribute positive
  // eigenvalues.
  const OrQpError<double> shift = solver_.solve_with_inertia_control(
      K0_, zeros, static_cast<Index>(members.size()), problem_.n, options);
  if (!shift) return base::Unexpected{shift.error()};
  // K₀ has to match the matrix that was factored, or the residuals in `solve` would refine towards
  // a different system.
  add_diagonal_shift(K0_, problem_.n, *shift);
  shifted_ = *shift > 0.0;
  W_.clear();
  Z_.clear();
  C_.clear();
  return {};
}

// With e the unit vector of the constraint's row, e·uᵀ + u·eᵀ exchanges that row's unit diagonal
// for the gradient, or the reverse.
OrQpError<void> SchurKkt::toggle(Index k, bool activate) {
  const double sign = activate ? 1.0 : -1.0;
  KktTriplet gradient;
  append_constraint_rows(problem_, std::array{k}, gradient);
  std::vector<double> u(dim());
  for (std::size_t i = 0; i < gradient.vals.size(); ++i) {
    u[gradient.jcn[i] - 1] += sign * gradient.vals[i];
  }
  // The diagonal receives this value from both products: activating adds 2·(−0.5) = −1 and cancels
  // the unit there, and deactivating adds +1 and restores it.
  u[problem_.n + k] = -0.5 * sign;
  std::vector<double> e(dim());
  e[problem_.n + k] = 1.0;

  std::vector<double> z_e = e;
  std::vector<double> z_u = u;
  // Both solves come before the border changes, so a failure leaves W, Z and C as they were.
  if (auto solved = solver_.resolve(z_e); !solved) return solved;
  if (auto solved = solver_.resolve(z_u); !solved) return solved;
  // The vectors are crossed: u in W belongs to K₀⁻¹·e in Z, and e to K₀⁻¹·u. `subtract_product`
  // relies on this order and on the pairs staying adjacent.
  extend_border(std::move(u), std::move(z_e));
  extend_border(std::move(e), std::move(z_u));
  return {};
}

void SchurKkt::extend_border(std::vector<double> w, std::vector<double> z) {
  // The old rows gain their new column first. Then z joins Z before the new row is formed, so that
  // the row includes the corner, to which the 1 of the identity is added.
  for (Index i = 0; i < border(); ++i) C_[i].push_back(blas1::dot(W_[i], z));
  Z_.push_back(std::move(z));
  std::vector<double>& row = C_.emplace_back();
  for (const std::vector<double>& column : Z_) row.push_back(blas1::dot(w, column));
  row.back() += 1.0;
  W_.push_back(std::move(w));
}

OrQpError<void> SchurKkt::solve(std::span<double> rhs) {
  if (std::ssize(rhs) != dim()) {
    return failure(QpError::Kind::DimensionMismatch,
                   "Schur solve RHS length {} but K_max dim is {}", rhs.size(), dim());
  }

  // The identity cancels terms as large as the solution with K₀, so it needs refinement.
  std::vector<double> residual(rhs.begin(), rhs.end());
  if (auto solved = apply_woodbury(rhs); !solved) return solved;
  // `residual` still holds the original right-hand side and becomes b − K·x here; solving for it
  // gives the correction that is added to x.
  subtract_product(rhs, residual);
  if (auto solved = apply_woodbury(residual); !solved) return solved;
  blas1::axpy(1.0, residual, rhs);
  return check_finite_solution(rhs);
}

void SchurKkt::subtract_product(std::span<const double> x, std::span<double> y) const {
  qp::subtract_product(K0_, x, y);
  // Each update appended (u, e) to W, and so (e, u) to U.
  for (Index i = 0; i < border(); i += 2) {
    blas1::axpy(-blas1::dot(W_[i], x), W_[i + 1], y);
    blas1::axpy(-blas1::dot(W_[i + 1], x), W_[i], y);
  }
}

OrQpError<void> SchurKkt::apply_woodbury(std::span<double> rhs) {
  if (auto solved = solver_.resolve(rhs); !solved) return solved;
  std::vector<double> weights(border());
  // The weights are C⁻¹·Wᵀ·K₀⁻¹·b, and the last loop subtracts Z times them. With an empty border
  // the plain solution with K₀ remains.
  for (Index i = 0; i < border(); ++i) weights[i] = blas1::dot(W_[i], rhs);
  if (auto solved = solve_dense(C_, weights); !solved) return solved;
  for (Index i = 0; i < border(); ++i) blas1::axpy(-weights[i], Z_[i], rhs);
  return {};
}

}  // namespace tarsel::qp
