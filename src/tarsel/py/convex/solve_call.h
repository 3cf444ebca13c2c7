#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "tarsel/convex/checked_size.h"
#include "tarsel/convex/result.h"
#include "tarsel/convex/settings.h"
#include "tarsel/py/binding/interpreter_lock.h"
#include "tarsel/py/binding/to_python.h"

/// What the convex entry points share: their settings, dictionaries and the call of the solver.
namespace tarsel::py {

using Tolerance = std::optional<double>;
using IterationLimit = std::optional<std::size_t>;

/// `value`, which must be a positive finite number; `name` is that of its argument.
double checked_tolerance(double value, std::string_view name);

/// A `tol` that is not a positive finite number raises ValueError.
convex::ConvexSettings convex_settings(Tolerance tol, IterationLimit max_iter,
                                       bool collect_iterates = false);

/// Reads the keys "x", "y", "z", "z_lb" and "z_ub", each optional, and ignores the others. An error
/// names the value at fault after `name`, the argument or entry that holds the dict.
convex::ConvexWarmStart warm_start_from_dict(const Dict& dict, std::string_view name);

/// The dictionary has "residuals" when the QP that the result solves is given.
Dict convex_result_dict(const convex::ConvexResult& result, const convex::ConvexProblem* qp);

/// The result of `work()`; a problem that is too large raises ValueError.
template <class Work>
auto within_size_limits(Work work) {
  try {
    return work();
  } catch (const convex::ProblemTooLarge& error) {
    raise(PyExc_ValueError, error.what());
  }
}

/// The same, with the interpreter lock released.
template <class Work>
auto run_solver(Work work) {
  return within_size_limits([&] { return without_lock(work); });
}

}  // namespace tarsel::py
