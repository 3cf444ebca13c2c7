/*
 * Passes a polynomial optimization problem from Python to the SOS solver and returns the bound
 * with any minimizers it extracted. The objective and the constraints go through
 * `polynomial_from_terms`, so they obey one rule on exponent vectors before the solver starts.
 */
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "tarsel/convex/sos/minimize.h"
#include "tarsel/py/binding/module.h"
#include "tarsel/py/convex/solve_call.h"
#include "tarsel/py/registration.h"

namespace tarsel::py {
namespace {

using Terms = std::vector<std::pair<convex::Monomial, double>>;

convex::Polynomial polynomial_from_terms(std::string_view label, const Terms& terms,
                                         std::size_t n_vars) {
  convex::Polynomial polynomial;
  for (const auto& [exponents, coefficient] : terms) {
    // A monomial needs one exponent per variable, zeros included. With `n_vars` = 2, [2, 1] stands
    // for x0²·x1 and [3, 0] for x0³, while [3] raises.
    if (exponents.size() != n_vars) {
      raise_value_error("{}: exponent vector has length {}, expected n_vars = {}", label,
                        exponents.size(), n_vars);
    }
    // Terms are appended as given, without merging repeated monomials; an empty list gives a
    // polynomial without terms.
    polynomial.terms.push_back({exponents, coefficient});
  }
  return polynomial;
}

Dict sos_minimize(std::size_t n_vars, const Terms& objective,
                  const std::vector<Terms>& inequalities, const std::vector<Terms>& equalities,
                  std::optional<std::size_t> order) {
  convex::SosProblem problem{.objective = polynomial_from_terms("objective", objective, n_vars),
                             .n_vars = n_vars};
  for (const Terms& g : inequalities) {
    problem.inequalities.push_back(polynomial_from_terms("inequality", g, n_vars));
  }
  for (const Terms& h : equalities) {
    problem.equalities.push_back(polynomial_from_terms("equality", h, n_vars));
  }
  // The lambda moves `problem` away, so `problem` must not be read after this call.
  const convex::SosResult result =
      run_solver([&] { return convex::sos_minimize(std::move(problem), order); });

  Dict dict;
  dict.set("lower_bound", result.lower_bound);
  dict.set("status", convex::result_name(result.status));
  dict.set("is_exact", result.extraction.is_exact);
  // Taken from the rank found by the extraction, not from the length of `minimizers`.
  dict.set("num_minimizers", result.extraction.rank);
  dict.set("minimizers", result.extraction.minimizers);
  return dict;
}

}  // namespace

void register_sos_minimize(Module& module) {
  module.function<&sos_minimize>(
      "sos_minimize(n_vars, objective, inequalities=..., equalities=..., order=None)",
      "Globally minimize a polynomial via the SOS/Lasserre relaxation. Returns a\n"
      "dict with `lower_bound`, `status`, `is_exact`, `num_minimizers`, and\n"
      "`minimizers` (a list of length-`n_vars` arrays — the global optimizers,\n"
      "populated when the moment matrix is flat).");
}

}  // namespace tarsel::py
