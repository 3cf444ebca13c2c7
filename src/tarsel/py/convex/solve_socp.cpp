/*
 * Solves conic programs whose inequality rows are split into cones named by the caller.
 * `Reader<ConeList>` converts the Python list to raw pairs, `cone_spec` turns a pair into a
 * `ConeSpec`, and `check_cones` tests the list as a whole against the row count of `G`. The solver
 * runs after these checks, with the interpreter lock released.
 */
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "base/number_text.h"
#include "base/text.h"
#include "tarsel/convex/conic_drivers.h"
#include "tarsel/py/binding/from_python.h"
#include "tarsel/py/binding/module.h"
#include "tarsel/py/binding/signature.h"
#include "tarsel/py/convex/qp_problem.h"
#include "tarsel/py/convex/solve_call.h"
#include "tarsel/py/registration.h"

namespace tarsel::py {
namespace {

using convex::ConeSpec;

/// The (kind, value) pairs of `cones`, as the caller gave them.
struct ConeList {
  // The value stays a double because its meaning depends on the kind: a size for some cones, an
  // exponent for "pow".
  std::vector<std::pair<std::string, double>> pairs;
};

}  // namespace

/// A wrong type is blamed on the argument; a tuple of the wrong length names its entry.
template <>
struct Reader<ConeList> {
  static ConeList read(const Object& object) {
    // Converts the outer list to plain objects first, so that a failure in one entry can be
    // reported with its index.
    const auto items = from_python<std::vector<Object>>(object);
    ConeList cones;
    cones.pairs.reserve(items.size());
    for (std::size_t index = 0; index < items.size(); ++index) {
      try {
        cones.pairs.push_back(from_python<std::pair<std::string, double>>(items[index]));
      } catch (const PythonError&) {
        // Compares the exception type by identity, so a TypeError, or a subclass of ValueError, is
        // passed on without an index.
        if (PyErr_Occurred() != PyExc_ValueError) throw;
        blame_inner(base::format("cones[{}]", index));
      }
    }
    return cones;
  }
};

namespace {

/// The nearest count: 0 for NaN and negative values, and the largest one for values beyond it.
std::size_t dimension(double value) {
  // The negated test also catches NaN, for which a comparison is false.
  if (!(value > 0.0)) return 0;
  // Has to precede the cast: converting a double beyond the range of `std::size_t` is undefined
  // behaviour.
  if (value >= static_cast<double>(convex::kLargestSize)) return convex::kLargestSize;
  // Halves round away from zero: 2.5 gives 3, and 0.4 gives 0.
  return static_cast<std::size_t>(std::round(value));
}

ConeSpec cone_spec(const std::string& given_kind, double value) {
  // Kinds match in any ASCII case, so "SOC" and "soc" are the same; the error below shows the
  // lowered text.
  const std::string kind = base::ascii_lower(given_kind);
  if (kind == "nonneg" || kind == "nn" || kind == "+") return ConeSpec::nonneg(dimension(value));
  if (kind == "soc" || kind == "secondorder" || kind == "q") return ConeSpec::soc(dimension(value));
  // The value is ignored, since this cone has a fixed size, but the pair must still contain one.
  if (kind == "exp" || kind == "exponential" || kind == "e") return ConeSpec::exp();
  if (kind == "psd" || kind == "sdp" || kind == "s") return ConeSpec::psd(dimension(value));
  // The other kinds have returned by now, so what passes this test is a power cone.
  if (kind != "pow" && kind != "power" && kind != "p") {
    raise_value_error("unknown cone kind '{}' (use 'nonneg', 'soc', 'exp', 'pow', or 'psd')", kind);
  }
  // Both ends are excluded and NaN fails too: 0.5 passes, while 0 and 1 raise.
  if (!(value > 0.0 && value < 1.0)) {
    raise_value_error("power-cone exponent α must be in (0, 1), got {}", base::decimal_text(value));
  }
  return ConeSpec::pow(value);
}

void check_cones(const std::vector<ConeSpec>& specs, std::size_t m_ineq) {
  if (convex::has_psd_cone(specs) && convex::has_nonsymmetric_cone(specs)) {
    raise_value_error(
        "the PSD cone cannot be combined with exponential/power cones in one problem (they use "
        "different drivers)");
  }
  // A "nonneg" of 2, a "soc" of 3 and one "exp" make 2 + 3 + 3 = 8 rows, so `G` must have exactly
  // 8.
  if (const std::size_t rows = convex::total_rows(specs); rows != m_ineq) {
    raise_value_error(
        "cone dimensions sum to {}, but G has {} inequality row(s); the cones must partition the "
        "rows of G exactly (an exponential or power cone is always 3 rows)",
        rows, m_ineq);
  }
  // A cone of dimension 0 adds no rows, so the sum above cannot reveal it. `("soc", 0.4)` ends
  // here, because its value rounds to 0.
  if (std::ranges::count(specs, ConeSpec::soc(0)) > 0) {
    raise_value_error("second-order cone needs dimension ≥ 1");
  }
}

Dict solve_socp(QpProblemArgument prob, const ConeList& cones, Tolerance tol,
                IterationLimit max_iter, bool collect_iterates) {
  const convex::ConvexProblem& problem = prob->data();
  const convex::ConvexSettings settings = convex_settings(tol, max_iter, collect_iterates);
  std::vector<ConeSpec> specs;
  specs.reserve(cones.pairs.size());
  // Keeps the caller's order, which decides the rows of `G` that a cone covers.
  for (const auto& [kind, value] : cones.pairs) specs.push_back(cone_spec(kind, value));
  check_cones(specs, problem.m_ineq());
  const convex::ConvexResult result =
      run_solver([&] { return convex::solve_conic(problem, specs, settings); });
  // The null problem leaves "residuals" out of the dict.
  return convex_result_dict(result, nullptr);
}

}  // namespace

void register_solve_socp(Module& module) {
  module.function<&solve_socp>(
      "solve_socp(prob, cones, tol=None, max_iter=None, collect_iterates=False)",
      "Solve a standard-form conic program (LP/QP plus second-order, exponential\n"
      "and/or power cones). `Gx ≤ h` is partitioned by `cones`, a list of\n"
      "`(kind, value)` tuples covering the `m_ineq` rows in order; each block of\n"
      "`s = h − Gx` lies in its cone. `value` is the dimension for \"nonneg\"/\"soc\", the\n"
      "matrix order for \"psd\" and the exponent α for \"pow\"; \"exp\" is the fixed 3-D\n"
      "exponential cone. Variable bounds are appended as a trailing nonnegative block.\n"
      "Returns the usual result dict.\n\n"
      "Problems containing an exponential or power cone route to the non-symmetric\n"
      "HSDE driver, which also handles second-order cones, so a second-order cone may\n"
      "be mixed freely with an exponential or power cone.");
}

}  // namespace tarsel::py
