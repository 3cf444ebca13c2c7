/*
 * Offers Python an object that factors a base problem once, on construction, and reuses that work
 * in each `solve`. A solve converts its arguments to C++ values, runs the solver on the cached
 * factorization and returns the result as a dict.
 */
#include "tarsel/convex/qp_factorization.h"

#include <optional>
#include <utility>

#include "tarsel/py/binding/module.h"
#include "tarsel/py/convex/qp_problem.h"
#include "tarsel/py/convex/solve_call.h"
#include "tarsel/py/registration.h"

namespace tarsel::py {
namespace {

convex::QpFactorization factor_base(const convex::ConvexProblem& base,
                                    const convex::ConvexSettings& settings) {
  auto cached = within_size_limits([&] { return convex::QpFactorization::create(base, settings); });
  if (!cached) {
    raise_value_error(
        "QpFactorization: initial factorization failed (structurally singular KKT system)");
  }
  // `cached` is a wrapper around the result, so returning its content needs an explicit move to
  // avoid a copy.
  return std::move(*cached);
}

/// Python's `QpFactorization`.
class PyQpFactorization {
 public:
  // Setting `unsendable_name` ties each instance to the thread that made it.
  static constexpr Binding kBinding{.name = "QpFactorization",
                                    .unsendable_name = "QpFactorization"};

  // The factorization runs in the initializer, so a failure throws before any object exists.
  PyQpFactorization(QpProblemArgument base, Tolerance tol, IterationLimit max_iter)
      : cached_(factor_base(base->data(), convex_settings(tol, max_iter))) {}

  // Not const, so the binding takes exclusive access for the whole call: a second `solve` on the
  // same instance while one is running raises RuntimeError.
  Dict solve(QpProblemArgument prob, const std::optional<Dict>& warm_start) {
    const convex::ConvexProblem& problem = prob->data();
    std::optional<convex::ConvexWarmStart> warm;
    // The dict is read in full before the solver starts. `warm` lives in this frame because the
    // solver receives only a pointer to it, or null when no warm start was given.
    if (warm_start) warm = warm_start_from_dict(*warm_start, "warm_start");
    const convex::ConvexResult result =
        run_solver([&] { return cached_.solve_cached(problem, warm ? &*warm : nullptr); });
    return convex_result_dict(result, &problem);
  }

 private:
  convex::QpFactorization cached_;
};

}  // namespace

void register_qp_factorization(Module& module) {
  // The constructor's types pair by position with `base`, `tol` and `max_iter`. In `solve`,
  // `$self` is not counted as a parameter, so `prob` is the first one.
  Class<PyQpFactorization>(
      "Solves a series of QPs that share the sparsity patterns and the finite bounds of\n"
      "`base`, whose KKT matrix is ordered and analysed only once.")
      .constructor<QpProblemArgument, Tolerance, IterationLimit>(
          "QpFactorization(base, tol=None, max_iter=None)")
      .method<&PyQpFactorization::solve>(
          "solve($self, prob, warm_start=None)",
          "Solve `prob`, which must share the captured structure; otherwise the result has\n"
          "status \"numerical_failure\". `warm_start` seeds the iteration from a nearby\n"
          "problem's solution.")
      .add_to(module);
}

}  // namespace tarsel::py
