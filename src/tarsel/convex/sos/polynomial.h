#pragma once

#include <cstddef>
#include <map>
#include <vector>

#include "tarsel/convex/vector_ops.h"

namespace tarsel::convex {

/// The exponent of each variable.
using Monomial = std::vector<std::size_t>;

/// The sum of the exponents; `kLargestSize` when it does not fit.
[[nodiscard]] std::size_t total_degree(const Monomial& monomial);

[[nodiscard]] Monomial monomial_product(Monomial a, const Monomial& b);

/// The number of monomials of at most this total degree; `kLargestSize` when it is enormous.
[[nodiscard]] std::size_t monomial_count(std::size_t n_vars, std::size_t degree);

/// Those monomials, in lexicographic order.
[[nodiscard]] std::vector<Monomial> monomials_up_to_degree(std::size_t n_vars, std::size_t degree);

struct PolyTerm {
  Monomial exponents;
  double coefficient = 0.0;
};

/// A sum of terms, all over the same variables. A monomial may occur more than once.
struct Polynomial {
  std::vector<PolyTerm> terms;

  struct Evaluation {
    double value = 0.0;
    double size = 0.0;  ///< The sum of the terms' magnitudes, against which rounding is judged.
  };

  /// 0 without terms. A term counts even when its coefficient is 0.
  [[nodiscard]] std::size_t degree() const;

  [[nodiscard]] Evaluation evaluate(ConstSlice x) const;

  /// The coefficient of each monomial.
  [[nodiscard]] std::map<Monomial, double> merge_terms() const;

  /// Divides by the largest merged coefficient's magnitude, or by 1 if that is 0, and returns it.
  double normalize();
};

}  // namespace tarsel::convex
