/*
 * Provides the monomial and polynomial arithmetic from which the relaxation is built and its
 * points are tested. Monomials are plain exponent vectors, so their lexicographic order serves
 * both the enumeration and the map keys.
 */
#include "tarsel/convex/sos/polynomial.h"

#include <algorithm>
#include <cmath>

#include "base/extrema.h"
#include "tarsel/convex/checked_size.h"

namespace tarsel::convex {

std::size_t total_degree(const Monomial& monomial) {
  std::size_t sum = 0;
  for (const std::size_t exponent : monomial) sum = saturating_sum(sum, exponent);
  return sum;
}

Monomial monomial_product(Monomial a, const Monomial& b) {
  for (std::size_t k = 0; k < a.size(); ++k) a[k] += b[k];
  return a;
}

// The binomial coefficient (n_vars + degree choose degree).
std::size_t monomial_count(std::size_t n_vars, std::size_t degree) {
  const std::size_t larger = std::max(n_vars, degree);
  std::size_t count = 1;
  for (std::size_t k = 1; k <= std::min(n_vars, degree); ++k) {
    // The product is divisible by k at each step, so the division is exact: for 2 variables and
    // degree 3, count runs 1, 4, 10.
    count = saturating_product(count, saturating_sum(larger, k));
    // Dividing a saturated count would make it look like a real one.
    if (count == kLargestSize) break;
    count /= k;
  }
  return count;
}

std::vector<Monomial> monomials_up_to_degree(std::size_t n_vars, std::size_t degree) {
  Monomial current(n_vars);
  std::vector<Monomial> monomials = {current};
  if (n_vars == 0 || degree == 0) return monomials;
  // An odometer: once the degree is used up, the last nonzero exponent carries to its left.
  for (std::size_t used = 0; current.front() < degree;) {
    std::size_t position = n_vars - 1;
    if (used == degree) {
      while (current[position] == 0) --position;
      // The first exponent is still below the degree here, so a nonzero one lies to its right and
      // the position cannot pass 0. With two variables and degree 2, (0, 2) becomes (1, 0).
      used -= current[position];
      current[position--] = 0;
    }
    ++current[position];
    ++used;
    monomials.push_back(current);
  }
  return monomials;
}

std::size_t Polynomial::degree() const {
  std::size_t largest = 0;
  for (const PolyTerm& term : terms) largest = std::max(largest, total_degree(term.exponents));
  return largest;
}

Polynomial::Evaluation Polynomial::evaluate(ConstSlice x) const {
  Evaluation sum;
  for (const PolyTerm& term : terms) {
    double value = term.coefficient;
    for (std::size_t k = 0; k < x.size(); ++k) {
      // A zero exponent gives the factor 1 even where x[k] is 0.
      value *= std::pow(x[k], static_cast<double>(term.exponents[k]));
    }
    sum.value += value;
    sum.size += std::abs(value);
  }
  return sum;
}

std::map<Monomial, double> Polynomial::merge_terms() const {
  std::map<Monomial, double> coefficients;
  for (const PolyTerm& term : terms) coefficients[term.exponents] += term.coefficient;
  return coefficients;
}

double Polynomial::normalize() {
  double largest = 0.0;
  // Repeated monomials are merged first: 3x − 2x has the largest coefficient 1, not 3.
  for (const auto& [monomial, coefficient] : merge_terms()) {
    largest = base::max_ignoring_nan(largest, std::abs(coefficient));
  }
  const double divisor = largest > 0.0 ? largest : 1.0;
  for (PolyTerm& term : terms) term.coefficient /= divisor;
  return divisor;
}

}  // namespace tarsel::convex
