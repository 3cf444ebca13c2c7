/*
 * Implements the Python `Problem` class, whose callbacks define a nonlinear program. The
 * constructor checks sizes and bounds and stores them in `definition_`, while `add_option`
 * collects settings that are first applied when a solve begins. `build_application` makes a new
 * application and bridge for each solve from that stored state, and `solve` runs them with the
 * interpreter lock released. Between solves the object carries two working sets: a pending one
 * that a later solve may consume and the final one of the latest solve. `solve_result` turns a
 * finished solve into the `(x, info)` pair.
 */
#include "tarsel/py/problem.h"

#include <algorithm>

#include "base/text.h"
#include "tarsel/linalg/blas1.h"
#include "tarsel/py/binding/interpreter_lock.h"
#include "tarsel/py/binding/module.h"
#include "tarsel/py/option_value.h"
#include "tarsel/py/registration.h"
#include "tarsel/py/result_dict.h"
#include "tarsel/py/solve_with_sens.h"
#include "tarsel/py/vector_argument.h"
#include "tarsel/py/working_set.h"
#include "tarsel/sensitivity/active_set_flags.h"

namespace tarsel::py {
namespace {

// Python integers arrive as 64-bit values and must fit `Index`: 2147483647 passes, while
// 3000000000 raises instead of wrapping around. A negative size such as -1 is in range here, so
// the caller has to reject it beforehand.
Index checked_size(std::int64_t size, std::string_view name) {
  if (!std::in_range<Index>(size)) {
    raise_value_error("{} = {} exceeds the solver's signed-32-bit Index range", name, size);
  }
  return static_cast<Index>(size);
}

/// Bounds on nothing are ignored, whatever they are.
std::optional<std::vector<double>> read_bound_vector(const Object& object, Index length,
                                                     std::string_view argument) {
  if (length == 0) return std::nullopt;
  auto bounds = read_optional_f64_vector(object, length, "bounds");
  if (bounds) check_bounds_are_numbers(*bounds, argument);
  return bounds;
}

// Both attributes are needed, since values are of no use without their positions. They are looked
// up but not called. An exception during the lookup, for example from a property, counts as having
// no Hessian, and it is cleared so that it does not surface in a later Python call.
bool probe_has_hessian(const Object& problem_obj) {
  try {
    return problem_obj.optional_attribute("hessian") &&
           problem_obj.optional_attribute("hessianstructure");
  } catch (const PythonError&) {
    PyErr_Clear();
    return false;
  }
}

// The setting is searched among the string options, because a str value is stored there. The value
// is compared without regard to case, so "Active-Set-SQP" also counts as SQP and gives no warning.
void warn_unless_sqp(const OptionOverlay& options) {
  const auto selects_sqp = [](const auto& setting) {
    return setting.name == "algorithm" &&
           base::equal_ignoring_case(setting.value, "active-set-sqp");
  };
  if (std::ranges::any_of(options.string_options, selects_sqp)) return;
  const Object warnings = Object::import("warnings");
  try {
    call_method(warnings, "warn",
                "working_set was supplied but `algorithm` is not \"active-set-sqp\"; the IPM path "
                "ignores working sets. Either call add_option(\"algorithm\", \"active-set-sqp\") "
                "before solve(), or drop the working_set argument.");
  } catch (const PythonError&) {
    PyErr_Clear();  // The solve goes on even where warnings are errors.
  }
}

// SQP takes one signed multiplier for each variable, formed as z_l - z_u, with a missing vector
// counted as zero. For z_l = (2, 0) and z_u = (0, 3) the result is (2, -3). Missing constraint
// multipliers become m zeros. The vectors are copied, because the bridge still owns `start`.
sqp::SqpWarmStart sqp_warm_start(const UserStart& start, qp::WorkingSet working_set) {
  // The count is taken before `working_set` is moved into the result.
  const std::size_t m = working_set.constraints.size();
  std::vector<double> lambda_x = start.z_l.value_or(std::vector<double>(start.x.size()));
  if (start.z_u) blas1::axpy(-1.0, *start.z_u, lambda_x);
  return {start.x, start.lambda.value_or(std::vector<double>(m)), std::move(lambda_x),
          std::move(working_set)};
}

// Forwards to `add_option`, so both spellings have the same checks and the same errors. As a free
// function it receives the problem as its first parameter.
void add_option_alias(PyProblem& problem, const std::string& name, const Object& value) {
  problem.add_option(name, value);
}

}  // namespace

// Meant for a finished solve, since it takes the captured solution from the bridge. The constraint
// bounds are needed besides the solution, because the active-set entries depend on which
// constraints are equalities.
SolveResult solve_result(ApplicationStatus status, const SolveStatistics& statistics,
                         PyTnlpBridge& bridge) {
  const CapturedSolution solution = bridge.take_solution();
  const UserBounds& bounds = *bridge.problem().bounds;
  Dict info;
  add_status(info, status);
  add_final_values(info, solution);
  add_statistics(info, statistics);
  add_active_set(info, solution, equality_flags(bounds.cl, bounds.cu));
  return {to_python(solution.x), info};
}

PyProblem::PyProblem(std::int64_t n, std::int64_t m, const Object& problem_obj, const Object& lb,
                     const Object& ub, const Object& cl, const Object& cu) {
  // The sign is tested before the narrowing, because `checked_size` accepts negative numbers that
  // fit.
  if (n < 0) raise_value_error("n must be non-negative");
  if (m < 0) raise_value_error("m must be non-negative");
  definition_.n = checked_size(n, "n");
  definition_.m = checked_size(m, "m");

  UserBounds bounds{read_bound_vector(lb, definition_.n, "lb"),
                    read_bound_vector(ub, definition_.n, "ub")};
  if (m > 0) {
    // With constraints, both sides must be given, and an open side is not implied by None. This
    // check and m > 0 also rule out the empty results of `read_bound_vector`, which the two
    // dereferences below rely on. Without constraints `cl` and `cu` are not looked at.
    if (cl.is_none() || cu.is_none()) raise_value_error("cl and cu must be provided when m > 0");
    bounds.cl = *read_bound_vector(cl, definition_.m, "cl");
    bounds.cu = *read_bound_vector(cu, definition_.m, "cu");
  }
  // The bounds become a shared constant object only after all four vectors have been read, so
  // nothing can modify them through `definition_` later.
  definition_.bounds = std::make_shared<const UserBounds>(std::move(bounds));

  definition_.problem_obj = problem_obj;
  definition_.has_hessian = probe_has_hessian(problem_obj);
  // This is placed in the options as an ordinary setting before the user can add any. A later
  // `add_option` with the same name therefore removes it and takes its place.
  if (!has_hessian())
    options_.string_options.push_back({"hessian_approximation", "limited-memory"});
}

// Only the type of the value is checked here: `True` is stored as the string "yes", 1 as an
// integer and 1.0 as a number. An unsupported type raises and leaves the options as they were.
// Whether the solver accepts the name and value is found out in `build_application`.
void PyProblem::add_option(const std::string& name, const Object& value) {
  if (!add_option_value(options_, name, value)) {
    raise_value_error("add_option({}): expected str / int / float / bool, got {}", name,
                      value.type_name());
  }
}

void PyProblem::set_problem_scaling(double obj_scaling, const Object& x_scaling,
                                    const Object& g_scaling) {
  // Both vectors are read before anything is stored, so if one raises, the previous scaling stays
  // installed.
  UserScaling scaling{obj_scaling, read_optional_f64_vector(x_scaling, n(), "x_scaling"),
                      read_optional_f64_vector(g_scaling, m(), "g_scaling")};
  // A new object replaces the pointer instead of the old factors being overwritten. Whoever still
  // shares the old object keeps consistent values.
  definition_.user_scaling = std::make_shared<const UserScaling>(std::move(scaling));
}

// Shared setup that leaves the problem unchanged. Vectors are converted first, so a bad `x0` is
// reported before a bad option. A rejected option raises RuntimeError, unlike an unsupported value
// type in `add_option`, which is a ValueError.
PreparedSolve PyProblem::build_application(const Object& x0, const Object& lagrange,
                                           const Object& zl, const Object& zu) const {
  UserStart start{read_f64_vector(x0, n(), "x0"),
                  read_optional_f64_vector(lagrange, m(), "lagrange"),
                  read_optional_f64_vector(zl, n(), "zl"), read_optional_f64_vector(zu, n(), "zu")};
  PreparedSolve prepared;
  prepared.bridge = std::make_shared<PyTnlpBridge>(definition_, std::move(start));
  if (const auto applied = apply_option_overlay(prepared.application.options, options_); !applied) {
    raise(PyExc_RuntimeError, applied.error());
  }
  return prepared;
}

SolveResult PyProblem::solve(const Object& x0, const Object& lagrange, const Object& zl,
                             const Object& zu, const Object& working_set) {
  // This comes before the pending working set is taken, so an error in the vectors or options
  // leaves that set stored for another attempt.
  PreparedSolve prepared = build_application(x0, lagrange, zl, zu);
  VozizApplication& application = prepared.application;
  // Without an argument the stored set is moved out, so it serves a single solve. An explicit
  // argument is used instead and does not touch the stored one.
  std::optional<qp::WorkingSet> guess = working_set.is_none()
                                            ? std::exchange(pending_working_set_, std::nullopt)
                                            : parse_working_set(working_set, n(), m());
  // The warning does not stop the guess from being installed. The point and multipliers come from
  // the bridge, so the SQP warm start agrees with the start that the bridge was given.
  if (guess) {
    warn_unless_sqp(options_);
    application.sqp_warm_start = sqp_warm_start(prepared.bridge->start(), std::move(*guess));
  }
  // The lock is released for the whole solve, so the bridge has to take it again whenever it calls
  // the Python object.
  const ApplicationStatus status =
      without_lock([&] { return optimize_tnlp(application, prepared.bridge); });
  // Assigned after every solve, even when the application has no final working set, so that one
  // from an earlier solve does not linger. It must happen before `get_working_set` is called
  // below, which reads this member for the `info` entry.
  last_working_set_ = std::move(application.final_working_set);
  SolveResult result = solve_result(status, application.statistics, *prepared.bridge);
  result.second.set("working_set", get_working_set());
  return result;
}

void PyProblem::set_working_set(const Object& working_set) {
  // Parsing checks against this problem's n and m before the assignment, so a rejected set leaves
  // the pending one in place.
  pending_working_set_ = parse_working_set(working_set, n(), m());
}

// Reads the result of the latest solve, not the pending set, so a call to `set_working_set` does
// not show up here.
Object PyProblem::get_working_set() const { return working_set_to_python(last_working_set_); }

// The constructor's template arguments repeat the C++ parameter types in order, and the signature
// strings hold the Python defaults. Both have to follow any change to the `PyProblem`
// declarations. Free functions are bound as methods too, as with `add_option_alias`.
void register_problem(Module& module) {
  Class<PyProblem>(
      "A nonlinear program: minimize f(x) subject to cl <= g(x) <= cu and lb <= x <= ub.\n\n"
      "`problem_obj` has the methods `objective` and `gradient`; with constraints also\n"
      "`constraints`, `jacobian` and `jacobianstructure`; and optionally `hessian` with\n"
      "`hessianstructure`, and `intermediate`. The instance holds that object and the bounds.\n"
      "The `VozizApplication` is rebuilt at every `solve()`, so option changes always take\n"
      "effect and warm-start state belongs to the caller.")
      .constructor<std::int64_t, std::int64_t, Object, Object, Object, Object, Object>(
          "Problem(n, m, problem_obj, lb=None, ub=None, cl=None, cu=None)")
      .method<&PyProblem::add_option>(
          "add_option($self, name, value)",
          "Set a solver option. A `str` or `bool`, an `int` or a `float` sets a string, an\n"
          "integer or a numeric option; the next solve checks the name and the value.")
      .method<&add_option_alias>("addOption($self, name, value)",
                                 "The camelCase alias of `add_option`.")
      .method<&PyProblem::set_problem_scaling>(
          "set_problem_scaling($self, obj_scaling, x_scaling=None, g_scaling=None)",
          "Install user scaling, which applies when `nlp_scaling_method` is \"user-scaling\".\n\n"
          "`obj_scaling` multiplies the objective; the reported final value is divided back.\n"
          "`x_scaling` has length n and `g_scaling` length m. The variable factors are\n"
          "accepted, but only the objective and constraint factors act.")
      .method<&PyProblem::clear_problem_scaling>(
          "clear_problem_scaling($self)",
          "Drop the installed scaling. The active `nlp_scaling_method` then applies; its\n"
          "default, \"gradient-based\", scales by the gradients at the starting point.")
      .method<&PyProblem::solve>(
          "solve($self, x0, lagrange=None, zl=None, zu=None, working_set=None)",
          "Solve the problem and return `(x, info)`; a failure is a status in `info`.\n\n"
          "`lagrange`, `zl` and `zu` are starting multipliers for a warm start. `working_set`\n"
          "is a tuple `(bounds, constraints)` of int arrays of lengths n and m with codes 0 to\n"
          "3. Only SQP (`algorithm` = \"active-set-sqp\") uses it, in preference to one stored\n"
          "by `set_working_set`. After an SQP solve `info[\"working_set\"]` and\n"
          "`get_working_set()` give the final working set.")
      .method<&solve_with_sens>(
          "solve_with_sens($self, x0, pin_constraint_indices, deltas=None, "
          "compute_reduced_hessian=False, rh_eigendecomp=False, sens_boundcheck=False, "
          "sens_bound_eps=1e-9, obj_scal=1.0, lagrange=None, zl=None, zu=None)",
          "Solve, then run a parametric sensitivity step at the converged iterate.\n\n"
          "The pins are 0-based indices into g(x) of exact equalities (cl[i] == cu[i]), and\n"
          "`deltas` are changes of their right-hand sides. The result is `(x, info)` with the\n"
          "extra keys `dx`, `dx_full`, `reduced_hessian`, `reduced_hessian_scaled`,\n"
          "`obj_scaling_factor`, `pin_g_scaling`, `kkt_perturbations`,\n"
          "`reduced_hessian_eigenvalues`, `reduced_hessian_eigenvectors` and `sens_error`, each\n"
          "None when it was not requested or the solve did not converge.\n\n"
          "`reduced_hessian` is in natural units: whatever the scaling, -inv(H) is the parameter\n"
          "covariance of an estimation problem. In the solver's scaled space entry (i, j) is\n"
          "obj_scaling_factor / (pin_g_scaling[i] * pin_g_scaling[j]) times as large. `obj_scal`\n"
          "multiplies both. `rh_eigendecomp` implies `compute_reduced_hessian` and adds the\n"
          "ascending eigenvalues and the column-major eigenvectors. `sens_boundcheck` clamps the\n"
          "primal step to the variable bounds in one pass, with the tolerance `sens_bound_eps`.")
      .method<&PyProblem::set_working_set>(
          "set_working_set($self, working_set)",
          "Stash a warm-start working set for the next `solve()`, which consumes it. This is\n"
          "the same as passing `working_set=` to that call; only SQP consults it.")
      .method<&PyProblem::clear_working_set>("clear_working_set($self)",
                                             "Drop any pending working set without solving.")
      .method<&PyProblem::get_working_set>(
          "get_working_set($self)",
          "The final working set of the latest solve, as a `(bounds, constraints)` tuple of\n"
          "int8 arrays, or None unless that was an SQP solve.")
      .property<&PyProblem::n>("n", "The number of variables.")
      .property<&PyProblem::m>("m", "The number of constraints.")
      .property<&PyProblem::has_hessian>("has_hessian",
                                         "Whether the problem object supplies second derivatives.")
      .add_to(module);
}

}  // namespace tarsel::py
