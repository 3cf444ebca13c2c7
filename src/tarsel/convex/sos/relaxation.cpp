/*
 * Turns a polynomial problem into a conic program by matching coefficients monomial by monomial.
 * Each product of a multiplier with its unknowns is first collected in a map from monomials to
 * entries, while the variables are numbered through `conic.n`. Only when all products are in does
 * the map become equality rows, so a row is complete when it is written.
 */
#include "tarsel/convex/sos/relaxation.h"

#include <algorithm>
#include <utility>

#include "tarsel/convex/checked_size.h"
#include "tarsel/convex/cones/psd.h"

namespace tarsel::convex {
namespace {

/// For each monomial, the variables that make up its coefficient.
using CoefficientRows = std::map<Monomial, std::vector<Triplet>>;

std::size_t half_degree(const Polynomial& polynomial) {
  const std::size_t degree = polynomial.degree();
  // Rounds up without adding 1 to the degree, which could wrap: 5 gives 3.
  return degree / 2 + degree % 2;
}

std::size_t relaxation_order(const SosProblem& problem, std::optional<std::size_t> requested) {
  std::size_t order = std::max(requested.value_or(0), half_degree(problem.objective));
  for (const Polynomial& g : problem.inequalities) order = std::max(order, half_degree(g));
  for (const Polynomial& h : problem.equalities) order = std::max(order, half_degree(h));
  return order;
}

/// The KKT block of σ₀ is the largest object of the whole solve.
void require_solvable_size(std::size_t n_vars, std::size_t order) {
  if (saturating_product(2, order) == kLargestSize) throw ProblemTooLarge();
  require_index_range(n_vars);
  // For 2 variables and order 2 there are 6 monomials, hence 21 packed Gram entries and a triangle
  // of 231 for their KKT block.
  require_index_range(triangle_size(triangle_size(monomial_count(n_vars, order))));
}

/// Adds weight·variable·monomial·multiplier to the right-hand side of the identity.
void add_product(std::size_t variable, double weight, const Monomial& monomial,
                 const Polynomial& multiplier, CoefficientRows& rows) {
  for (const PolyTerm& term : multiplier.terms) {
    // The row is left out because rows are numbered only after all products are collected.
    rows[monomial_product(monomial, term.exponents)].push_back(
        {.col = variable, .value = weight * term.coefficient});
  }
}

/// Adds multiplier·vᵀQv with a positive-semidefinite Q over the monomials v of `basis`.
void add_gram_block(const Polynomial& multiplier, const std::vector<Monomial>& basis,
                    CoefficientRows& rows, SosRelaxation& relaxation) {
  ConvexProblem& conic = relaxation.problem;
  const ConeSpec cone = ConeSpec::psd(basis.size());
  for (std::size_t i = 0; i < basis.size(); ++i) {
    for (std::size_t j = 0; j <= i; ++j) {
      // `conic.n` is the block's first variable and must not move until the loop below has
      // allotted the whole block.
      add_product(conic.n + packed_position(basis.size(), i, j), packing_weight(i, j),
                  monomial_product(basis[i], basis[j]), multiplier, rows);
    }
  }
  for (std::size_t k = 0; k < cone.rows(); ++k) {
    // A row of −1 with right-hand side 0 makes the slack equal to the variable, so the cone acts
    // on the Gram entries themselves.
    append_unit_row(conic.n++, -1.0, 0.0, conic.G, conic.h);
  }
  relaxation.cones.push_back(cone);
}

}  // namespace

NormalizedSosProblem normalize_sos_problem(SosProblem problem) {
  const double objective_scale = problem.objective.normalize();
  for (Polynomial& g : problem.inequalities) g.normalize();
  for (Polynomial& h : problem.equalities) h.normalize();
  return {std::move(problem), objective_scale};
}

SosRelaxation sos_build_relaxation(const SosProblem& problem, std::optional<std::size_t> order,
                                   double trace_weight) {
  const std::size_t n_vars = problem.n_vars;
  const std::size_t d = relaxation_order(problem, order);
  require_solvable_size(n_vars, d);
  SosRelaxation relaxation;
  relaxation.order = d;
  relaxation.moment_basis = monomials_up_to_degree(n_vars, d);
  ConvexProblem& conic = relaxation.problem;
  const std::size_t gamma = conic.n++;

  const Monomial& constant = relaxation.moment_basis.front();
  const Polynomial one{{{constant, 1.0}}};
  CoefficientRows rows;
  add_gram_block(one, relaxation.moment_basis, rows, relaxation);
  for (const Polynomial& g : problem.inequalities) {
    // The order is at least each half degree, so this cannot wrap. With d = 2 and g of degree 3
    // only the constant is left.
    add_gram_block(g, monomials_up_to_degree(n_vars, d - half_degree(g)), rows, relaxation);
  }
  for (const Polynomial& h : problem.equalities) {
    // These coefficients get no cone row and so may take either sign.
    for (const Monomial& monomial : monomials_up_to_degree(n_vars, 2 * d - h.degree())) {
      add_product(conic.n++, 1.0, monomial, h, rows);
    }
  }
  add_product(gamma, 1.0, constant, one, rows);

  std::map<Monomial, double> f = problem.objective.merge_terms();
  // The diagonal of the moment matrix holds the moments of the squares m·m, so weighting those
  // coefficients weights its trace.
  for (const Monomial& m : relaxation.moment_basis) f[monomial_product(m, m)] += trace_weight;
  for (const auto& [monomial, entries] : rows) {
    // The Gram block of σ₀ reaches every monomial up to degree 2d, so no term of f lacks a row; a
    // monomial absent from f gets 0.
    relaxation.row_of_monomial[monomial] = append_row(entries, f[monomial], conic.A, conic.b);
  }
  conic.c.resize(conic.n);
  // The program minimises, so −1 makes γ as large as possible.
  conic.c[gamma] = -1.0;
  return relaxation;
}

}  // namespace tarsel::convex
