#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <vector>

#include "tarsel/convex/cones/cone_spec.h"
#include "tarsel/convex/problem.h"
#include "tarsel/convex/sos/polynomial.h"

namespace tarsel::convex {

/// minimise f(x) subject to gᵢ(x) ≥ 0 and hⱼ(x) = 0. Every monomial has `n_vars` exponents.
struct SosProblem {
  Polynomial objective{};
  std::vector<Polynomial> inequalities{};
  std::vector<Polynomial> equalities{};
  std::size_t n_vars = 0;
};

/// The same problem with the largest coefficient of every polynomial of magnitude 1.
struct NormalizedSosProblem : SosProblem {
  double objective_scale = 1.0;  ///< What the objective was divided by.
};

[[nodiscard]] NormalizedSosProblem normalize_sos_problem(SosProblem problem);

/// Lasserre's relaxation of order d as a conic program: the largest γ with
///
///     f − γ = σ₀ + Σ gᵢ·σᵢ + Σ hⱼ·λⱼ
///
/// for sums of squares σ and any polynomials λ, each product of degree at most 2d. The variables
/// are γ, the packed Gram matrices of the σ and the coefficients of the λ. Each equality row
/// matches the coefficient of one monomial, and its multiplier is that monomial's moment.
struct SosRelaxation {
  ConvexProblem problem;
  std::vector<ConeSpec> cones;
  std::vector<Monomial> moment_basis;  ///< The monomials of degree at most d.
  std::map<Monomial, std::size_t> row_of_monomial;
  std::size_t order = 0;
};

/// The order is raised to the smallest that holds every polynomial. `trace_weight` times the trace
/// of the moment matrix is added to the objective, which favours a low rank. Throws
/// `ProblemTooLarge`.
[[nodiscard]] SosRelaxation sos_build_relaxation(const SosProblem& problem,
                                                 std::optional<std::size_t> order,
                                                 double trace_weight = 0.0);

}  // namespace tarsel::convex
