#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tarsel/linalg/triplet.h"
#include "tarsel/qp/error.h"
#include "tarsel/qp/range.h"

namespace tarsel::qp {

/// What the caller knows about H. Inertia control runs in either case.
enum class HessianInertia : std::uint8_t { Convex, Indefinite };

/// A view of the problem
///
///     minimise ½xᵀHx + gᵀx   subject to   bl ≤ Ax ≤ bu,   xl ≤ x ≤ xu.
struct ActiveSetQpProblem {
  Index n;
  Index m;
  const SymTMatrix& H;
  std::span<const double> g;
  const GenTMatrix& A;
  std::span<const double> bl;
  std::span<const double> bu;
  std::span<const double> xl;
  std::span<const double> xu;
  HessianInertia hessian_inertia = HessianInertia::Convex;

  /// Checks the shapes and the order of the bounds, which everything else trusts.
  [[nodiscard]] OrQpError<void> validate() const;

  [[nodiscard]] Range row_range(Index i) const { return {bl[i], bu[i]}; }
  [[nodiscard]] Range variable_range(Index j) const { return {xl[j], xu[j]}; }
  /// The range of constraint k, in the numbering of `WorkingSet`.
  [[nodiscard]] Range range(Index k) const { return k < m ? row_range(k) : variable_range(k - m); }
};

/// A·x.
[[nodiscard]] std::vector<double> constraint_activity(const GenTMatrix& A,
                                                      std::span<const double> x);

/// H·x.
[[nodiscard]] std::vector<double> hessian_product(const SymTMatrix& H, std::span<const double> x);

[[nodiscard]] double objective_value(const ActiveSetQpProblem& problem, std::span<const double> x);

/// H·x + g.
[[nodiscard]] std::vector<double> objective_gradient(const ActiveSetQpProblem& problem,
                                                     std::span<const double> x);

/// The point nearest to the origin that satisfies the bounds on the variables.
[[nodiscard]] std::vector<double> projected_origin(const ActiveSetQpProblem& problem);

[[nodiscard]] bool is_feasible(const ActiveSetQpProblem& problem, std::span<const double> x,
                               double tolerance);

/// Whether the objective falls from x along `direction` without any curvature to stop it.
[[nodiscard]] bool is_unbounded_direction(const ActiveSetQpProblem& problem,
                                          std::span<const double> x,
                                          std::span<const double> direction);

}  // namespace tarsel::qp
