/*
 * Translates between Python values and the solver's own types on both sides of a solve: optional
 * arguments become settings, a dict becomes a warm start, and a result becomes a dict. The keys
 * read for a warm start are also written to a result, so one solve's output can start the next.
 */
#include "tarsel/py/convex/solve_call.h"

#include <cmath>
#include <vector>

#include "tarsel/py/binding/from_python.h"
#include "tarsel/py/binding/signature.h"

namespace tarsel::py {
namespace {

Dict residuals_dict(const convex::QpResiduals& residuals) {
  Dict dict;
  dict.set("primal_infeasibility", residuals.primal_infeasibility);
  dict.set("dual_infeasibility", residuals.dual_infeasibility);
  dict.set("complementarity", residuals.complementarity);
  dict.set("kkt_error", residuals.kkt_error());
  return dict;
}

std::vector<Dict> iteration_dicts(const std::vector<convex::ConvexIterRecord>& records) {
  std::vector<Dict> dicts;
  for (const convex::ConvexIterRecord& record : records) {
    // The reference holds until the next `emplace_back` may move the elements, so it is used
    // within one pass.
    Dict& dict = dicts.emplace_back();
    dict.set("iter", record.iter);
    dict.set("objective", record.objective);
    dict.set("primal_infeasibility", record.primal_infeasibility);
    dict.set("dual_infeasibility", record.dual_infeasibility);
    dict.set("mu", record.mu);
    dict.set("alpha_primal", record.alpha_primal);
    dict.set("alpha_dual", record.alpha_dual);
  }
  return dicts;
}

}  // namespace

double checked_tolerance(double value, std::string_view name) {
  // Written as a negation so that NaN, for which `value > 0.0` is false, raises as well.
  if (!(value > 0.0 && std::isfinite(value))) {
    raise_value_error("{} must be a positive finite number", name);
  }
  return value;
}

convex::ConvexSettings convex_settings(Tolerance tol, IterationLimit max_iter,
                                       bool collect_iterates) {
  convex::ConvexSettings settings;
  // None keeps the default already in `settings`; that default passes the same check.
  settings.tol = checked_tolerance(tol.value_or(settings.tol), "tol");
  settings.max_iter = max_iter.value_or(settings.max_iter);
  settings.collect_iterates = collect_iterates;
  return settings;
}

convex::ConvexWarmStart warm_start_from_dict(const Dict& dict, std::string_view name) {
  const auto numbers = [&](const char* key) {
    const Object value = dict.find(key);
    // A missing key gives an empty vector.
    if (!value) return std::vector<double>();
    try {
      return from_python<std::vector<double>>(value);
    } catch (const PythonError&) {
      // Extends the error with its place, such as `warm_starts[2]['x']`.
      blame_inner(base::format("{}['{}']", name, key));
    }
  };
  // Positional, so the order must match the fields of `ConvexWarmStart`.
  return {numbers("x"), numbers("y"), numbers("z"), numbers("z_lb"), numbers("z_ub")};
}

Dict convex_result_dict(const convex::ConvexResult& result, const convex::ConvexProblem* qp) {
  Dict dict;
  dict.set("status", convex::result_name(result.status));
  dict.set("obj", result.obj);
  dict.set("iters", result.iters);
  // With a null `qp` the key is left out, not set to None.
  if (qp != nullptr) dict.set("residuals", residuals_dict(convex::qp_residuals(result, *qp)));
  dict.set("iterates", iteration_dicts(result.iterates));
  dict.set("x", result.x);
  dict.set("y", result.y);
  dict.set("z", result.z);
  dict.set("z_lb", result.z_lb);
  dict.set("z_ub", result.z_ub);
  return dict;
}

}  // namespace tarsel::py
