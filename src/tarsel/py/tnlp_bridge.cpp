/*
 * Answers the solver's questions about a nonlinear program by calling the methods of a Python
 * object. The constructor fetches the sparsity structures once; bounds, start and scaling are
 * copied from stored vectors. Each evaluation takes the interpreter lock, calls the method and
 * copies its result into the solver's buffer, and a Python exception is reported to the solver as
 * a failed evaluation. `finalize_solution` stores the outcome until `take_solution` hands it out.
 */
#include "tarsel/py/tnlp_bridge.h"

#include <algorithm>

#include "base/extrema.h"
#include "tarsel/observability/log.h"
#include "tarsel/py/binding/from_python.h"
#include "tarsel/py/binding/interpreter_lock.h"
#include "tarsel/py/binding/to_python.h"

namespace tarsel::py {
namespace {

void log_pending_error(const char* method) {
  log::error(log::kPy, "tarsel-py: {}(): {}", method, CaughtError().text());
}

/// The callback's result, or the empty object when it raised.
template <class... Args>
Object call_back(const Object& problem_obj, const char* method, const Args&... arguments) {
  try {
    return call_method(problem_obj, method, arguments...);
  } catch (const PythonError&) {
    // The exception stops here, after being logged; the caller learns of the failure from the
    // empty object.
    log_pending_error(method);
    return {};
  }
}

/// Whether the result holds exactly as many numbers as `out`.
bool read_result_into(const Object& result, std::span<double> out) {
  try {
    if (const auto array = FloatArray::of(result)) {
      if (array->size() != out.size()) return false;
      array->copy_to(out);
      return true;
    }
    Iterator items(result);
    for (double& value : out) {
      const Object item = items.next();
      if (!item) return false;
      value = from_python<double>(item);
    }
    // A result with too many items fails here, one with too few inside the loop. For three slots,
    // two or four items both give false, though `out` may already be partly written.
    return !items.next();
  } catch (const PythonError&) {
    // An item that is not a number counts as a failed evaluation. The error is cleared so that it
    // does not surface in a later Python call.
    PyErr_Clear();
    return false;
  }
}

/// Copies a vector that is present and fits, and says whether it did.
bool copy_if_given(const std::optional<std::vector<double>>& values, std::span<double> out) {
  if (!values || values->size() != out.size()) return false;
  std::copy(values->begin(), values->end(), out.begin());
  return true;
}

bool copy_structure(const SparsityStructure& structure, const StructureRequest& request) {
  if (request.i_row.size() != structure.rows.size()) return false;
  std::copy(structure.rows.begin(), structure.rows.end(), request.i_row.begin());
  std::copy(structure.cols.begin(), structure.cols.end(), request.j_col.begin());
  return true;
}

Dict keywords_of(const IntermediateData& data) {
  Dict keywords;
  keywords.set("alg_mod", data.alg_mod);
  keywords.set("iter_count", data.iter_count);
  keywords.set("obj_value", data.obj_value);
  keywords.set("inf_pr", data.inf_pr);
  keywords.set("inf_du", data.inf_du);
  keywords.set("mu", data.mu);
  keywords.set("d_norm", data.d_norm);
  keywords.set("regularization_size", data.regularization_size);
  keywords.set("alpha_du", data.alpha_du);
  keywords.set("alpha_pr", data.alpha_pr);
  keywords.set("ls_trials", data.ls_trials);
  return keywords;
}

}  // namespace

// Takes no lock, so the caller must hold it. An exception from a structure method passes through
// to the caller, unlike one raised during the solve.
PyTnlpBridge::PyTnlpBridge(ProblemDefinition problem, UserStart start)
    : problem_(std::move(problem)), start_(std::move(start)) {
  const Object& callbacks = problem_.problem_obj;
  // Without constraints the object is not asked for `jacobianstructure`, and the structure stays
  // empty.
  if (problem_.m > 0) {
    jacobian_ =
        parse_structure(call_method(callbacks, "jacobianstructure"), problem_.m, problem_.n);
  }
  if (problem_.has_hessian) {
    hessian_ = parse_structure(call_method(callbacks, "hessianstructure"), problem_.n, problem_.n);
  }
}

PyTnlpBridge::~PyTnlpBridge() {
  const HeldLock lock;
  // Dropping a Python reference needs the lock, which the last owner of the bridge may not hold.
  // The reference must go here, since the member's own destructor runs only after `lock` has been
  // released.
  problem_.problem_obj = {};
}

CapturedSolution PyTnlpBridge::take_solution() {
  // Without a stored solution, be it that none was reported or that it was already taken, the
  // caller gets one built from the dimensions and 0.0.
  if (!solution_) return CapturedSolution(problem_.n, problem_.m, 0.0);
  return *std::exchange(solution_, std::nullopt);
}

std::optional<NlpInfo> PyTnlpBridge::get_nlp_info() {
  // The casts keep their value, because `parse_structure` refuses more entries than `Index` can
  // count.
  return NlpInfo{.n = problem_.n,
                 .m = problem_.m,
                 .nnz_jac_g = static_cast<Index>(jacobian_.rows.size()),
                 .nnz_h_lag = static_cast<Index>(hessian_.rows.size())};
}

bool PyTnlpBridge::get_bounds_info(const BoundsBuffers& bounds) {
  const auto& [lb, ub, cl, cu] = *problem_.bounds;
  // The solver's buffers must be filled in any case, so absent variable bounds are written as
  // infinities.
  if (!copy_if_given(lb, bounds.x_l)) std::ranges::fill(bounds.x_l, -base::kInfinity);
  if (!copy_if_given(ub, bounds.x_u)) std::ranges::fill(bounds.x_u, base::kInfinity);
  std::copy(cl.begin(), cl.end(), bounds.g_l.begin());
  std::copy(cu.begin(), cu.end(), bounds.g_u.begin());
  return true;
}

bool PyTnlpBridge::get_starting_point(const StartingPointBuffers& start) {
  if (start.init_x) std::copy(start_.x.begin(), start_.x.end(), start.x.begin());
  // Multipliers that the user left out leave the solver's buffer untouched, and the answer is
  // still true.
  if (start.init_lambda) copy_if_given(start_.lambda, start.lambda);
  if (start.init_z) {
    copy_if_given(start_.z_l, start.z_l);
    copy_if_given(start_.z_u, start.z_u);
  }
  return true;
}

template <class... Args>
bool PyTnlpBridge::evaluate(const char* method, std::span<double> out,
                            const Args&... arguments) const {
  // The solver may be running with the lock released. `result` is declared after `lock`, so its
  // reference is dropped while the lock is still held.
  const HeldLock lock;
  const Object result = call_back(problem_.problem_obj, method, arguments...);
  return result && read_result_into(result, out);
}

std::optional<double> PyTnlpBridge::eval_f(std::span<const double> x, bool /*new_x*/) {
  const HeldLock lock;
  const Object result = call_back(problem_.problem_obj, "objective", x);
  // Empty both when the method raised and when its result does not convert to a number.
  return result ? try_from_python<double>(result) : std::nullopt;
}

bool PyTnlpBridge::eval_grad_f(std::span<const double> x, bool /*new_x*/,
                               std::span<double> grad_f) {
  return evaluate("gradient", grad_f, x);
}

bool PyTnlpBridge::eval_g(std::span<const double> x, bool /*new_x*/, std::span<double> g) {
  // With no constraints there is nothing to fill, and Python is not called.
  return g.empty() || evaluate("constraints", g, x);
}

bool PyTnlpBridge::eval_jac_g(std::span<const double> x, bool /*new_x*/,
                              const TripletRequest& request) {
  if (const auto* structure = std::get_if<StructureRequest>(&request)) {
    return copy_structure(jacobian_, *structure);
  }
  const std::span<double> values = std::get<ValuesRequest>(request).values;
  return values.empty() || evaluate("jacobian", values, x);
}

bool PyTnlpBridge::eval_h(std::span<const double> x, bool /*new_x*/, double obj_factor,
                          std::span<const double> lambda, bool /*new_lambda*/,
                          const TripletRequest& request) {
  if (const auto* structure = std::get_if<StructureRequest>(&request)) {
    return copy_structure(hessian_, *structure);
  }
  // Without a Hessian its structure is empty, so there are no values to write. The Python method
  // takes lambda before obj_factor, the reverse of the order here.
  return !problem_.has_hessian ||
         evaluate("hessian", std::get<ValuesRequest>(request).values, x, lambda, obj_factor);
}

void PyTnlpBridge::finalize_solution(const SolutionReport& solution) {
  solution_.emplace(solution);
}

bool PyTnlpBridge::get_scaling_parameters(ScalingBuffers& scaling) {
  if (!problem_.user_scaling) return false;
  scaling.obj_scaling = problem_.user_scaling->obj_scaling;
  // Each flag tells whether the copy took place, so a vector that is absent or of the wrong length
  // leaves its scaling off.
  scaling.use_x_scaling = copy_if_given(problem_.user_scaling->x_scaling, scaling.x_scaling);
  scaling.use_g_scaling = copy_if_given(problem_.user_scaling->g_scaling, scaling.g_scaling);
  return true;
}

// Gives true when the object has no `intermediate` or the method returns None, as one without a
// return statement does. Otherwise the truth value of the answer decides, so 0 gives false; an
// exception is logged and gives false as well.
bool PyTnlpBridge::intermediate_callback(const IntermediateData& data) {
  const HeldLock lock;
  try {
    const Object callback = problem_.problem_obj.optional_attribute("intermediate");
    if (!callback) return true;
    const Object answer = callback.call(make_tuple(), keywords_of(data));
    return answer.is_none() || answer.is_true();
  } catch (const PythonError&) {
    log_pending_error("intermediate");
    return false;
  }
}

}  // namespace tarsel::py
