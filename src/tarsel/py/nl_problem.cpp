/*
 * Wraps a parsed .nl model for Python: `read_nl` parses a file, builds the model and hands back a
 * `PyNlProblem`. An evaluator first turns its Python arguments into spans of doubles through
 * `PointArgument`, then lets the model write straight into a new array. Sparse derivatives come in
 * two halves, a structure call that gives the positions and a value call that gives the numbers in
 * the same order. A model that reports failure becomes a ValueError naming the operation.
 * `variant` leaves this object as it is and returns a changed copy.
 */
#include "tarsel/py/nl_problem.h"

#include "tarsel/py/binding/module.h"
#include "tarsel/py/registration.h"
#include "tarsel/py/vector_argument.h"

namespace tarsel::py {
namespace {

/// A vector argument: a float64 array, which must be contiguous and is read in place, or any other
/// iterable of numbers.
class PointArgument {
 public:
  // An array is viewed in place, while anything else is first copied into `items_`. The length is
  // checked before the array's values are exposed, so a failed check raises before a span exists.
  // The evaluators build this object before calling the model, which keeps Python iteration out of
  // the evaluation.
  PointArgument(const Object& object, std::size_t length, std::string_view label)
      : array_(FloatArray::of(object)) {
    if (array_) {
      check_vector_length(array_->size(), length, label);
      values_ = array_->contiguous();
    } else {
      items_ = read_f64_vector(object, length, label);
      values_ = items_;
    }
  }

  // The span points into the caller's array or into `items_`, so it is valid only while this
  // object lives.
  [[nodiscard]] std::span<const double> values() const { return values_; }

 private:
  // Engaged only when the argument is a float64 array; it then stays here for as long as `values_`
  // views that array's memory.
  std::optional<FloatArray> array_;
  std::vector<double> items_;
  std::span<const double> values_;
};

// None gives nullopt, which stands for no replacement, whereas a given vector is copied out. The
// copy lets the result outlive both the local `PointArgument` and later writes to the caller's
// array.
std::optional<std::vector<double>> read_replacement(const Object& object, std::size_t length,
                                                    std::string_view label) {
  if (object.is_none()) return std::nullopt;
  const PointArgument argument(object, length, label);
  // The parentheses matter: with braces, class template argument deduction would make a vector
  // holding two iterators instead of the doubles between them.
  return std::vector(argument.values().begin(), argument.values().end());
}

// Adds the check on bound values to `read_replacement`. It is skipped for None, and starting
// points do not pass through it.
std::optional<std::vector<double>> read_bound_replacement(const Object& object, std::size_t length,
                                                          std::string_view label) {
  auto bounds = read_replacement(object, length, label);
  if (bounds) check_bounds_are_numbers(*bounds, label);
  return bounds;
}

// Turns a false result into an exception. With "gradient evaluation" as the operation, the message
// is "gradient evaluation failed".
void require_success(bool succeeded, std::string_view operation) {
  if (!succeeded) raise_value_error("{} failed", operation);
}

/// A new array with the values that `evaluate` writes into it.
Object evaluated_array(std::size_t length, std::string_view operation,
                       base::FunctionRef<bool(std::span<double>)> evaluate) {
  // The evaluator writes directly into the array's memory, with no vector in between. Failure is
  // raised from inside the callback, so a partly written array is never returned.
  return make_array(length,
                    [&](std::span<double> out) { require_success(evaluate(out), operation); });
}

// Rows and columns are two parallel vectors of the same length: entry k of the matrix lies at
// (rows[k], columns[k]). They are filled in a single request and returned only if it succeeds.
Object structure_arrays(std::size_t length, std::string_view operation,
                        base::FunctionRef<bool(StructureRequest)> evaluate) {
  std::vector<Index> rows(length);
  std::vector<Index> columns(length);
  require_success(evaluate({rows, columns}), operation);
  return py::make_tuple(rows, columns);
}

// Parsing and model building can each fail with a message of their own, and both are raised as
// ValueError behind the same "read_nl: " prefix. The parsed file is moved into the model, so it
// must not be used after the second step.
PyNlProblem read_nl(const std::string& path) {
  auto file = nl::read_nl_file(path);
  if (!file) raise_value_error("read_nl: {}", file.error());
  auto model = nl::build_nl_model(std::move(*file));
  if (!model) raise_value_error("read_nl: {}", model.error());
  return PyNlProblem(std::move(*model));
}

}  // namespace

std::string PyNlProblem::repr() const {
  return base::format("NlProblem(n={}, m={}, nnz_jac={}, nnz_hess={}, minimize={})", n(), m(),
                      nnz_jac(), nnz_hess(), minimize());
}

double PyNlProblem::objective(const Object& x) const {
  const PointArgument point(x, n(), "objective: x");
  // An empty optional means that the evaluation failed. It has to be checked before the value is
  // read.
  const std::optional<double> value = model_.eval_f(point.values(), true);
  require_success(value.has_value(), "objective evaluation");
  return *value;
}

Object PyNlProblem::gradient(const Object& x) const {
  const PointArgument point(x, n(), "gradient: x");
  return evaluated_array(n(), "gradient evaluation", [&](std::span<double> out) {
    return model_.eval_grad_f(point.values(), true, out);
  });
}

Object PyNlProblem::constraints(const Object& x) const {
  const PointArgument point(x, n(), "constraints: x");
  return evaluated_array(m(), "constraint evaluation", [&](std::span<double> out) {
    return model_.eval_g(point.values(), true, out);
  });
}

Object PyNlProblem::jacobian_structure() const {
  return structure_arrays(nnz_jac(), "jacobian structure", [&](StructureRequest request) {
    // The pattern does not depend on x, so an empty point is passed. The type of the last argument
    // tells a request for positions from one for values.
    return model_.eval_jac_g({}, true, request);
  });
}

Object PyNlProblem::jacobian(const Object& x) const {
  const PointArgument point(x, n(), "jacobian: x");
  // The array has one slot for each position that `jacobian_structure` returns, so value k belongs
  // to the k-th (row, column) pair.
  return evaluated_array(nnz_jac(), "jacobian evaluation", [&](std::span<double> out) {
    return model_.eval_jac_g(point.values(), true, ValuesRequest{out});
  });
}

Object PyNlProblem::hessian_structure() const {
  return structure_arrays(nnz_hess(), "hessian structure", [&](StructureRequest request) {
    // Only positions are requested here, so the point and the multipliers are empty and the factor
    // 1.0 scales no returned number.
    return model_.eval_h({}, true, 1.0, {}, true, request);
  });
}

Object PyNlProblem::hessian(const Object& x, const Object& lam, double obj_factor) const {
  const PointArgument point(x, n(), "hessian: x");
  // The optional is filled in place by `emplace`, because a copied `PointArgument` would keep a
  // span into the object it was copied from. It is declared outside the condition so that the
  // multipliers outlive the evaluation below.
  std::optional<PointArgument> multipliers;
  if (!lam.is_none()) multipliers.emplace(lam, m(), "hessian: lam");
  const auto lambda = multipliers ? multipliers->values() : std::span<const double>();
  return evaluated_array(nnz_hess(), "hessian evaluation", [&](std::span<double> out) {
    return model_.eval_h(point.values(), true, obj_factor, lambda, true, ValuesRequest{out});
  });
}

// Arguments left as None become nullopt fields, so passing only `x_l` replaces one vector and
// leaves four alone. The fields are read in the order written, and when several arguments are bad
// the first one is reported. Starting points and variable bounds have length n, constraint bounds
// length m.
PyNlProblem PyNlProblem::variant(const Object& x0, const Object& x_l, const Object& x_u,
                                 const Object& g_l, const Object& g_u) const {
  auto copy = model_.apply_variation({.x0 = read_replacement(x0, n(), "variant: x0"),
                                      .x_l = read_bound_replacement(x_l, n(), "variant: x_l"),
                                      .x_u = read_bound_replacement(x_u, n(), "variant: x_u"),
                                      .g_l = read_bound_replacement(g_l, m(), "variant: g_l"),
                                      .g_u = read_bound_replacement(g_u, m(), "variant: g_u")});
  return PyNlProblem(std::move(copy).value());
}

// No constructor is registered, so Python obtains these objects from `read_nl` and `variant`. The
// defaults `lam=None` and `obj_factor=1.0` exist only in the signature strings, since the C++
// methods declare none.
void register_nl_problem(Module& module) {
  Class<PyNlProblem>(
      "An AMPL `.nl` model loaded by `read_nl`, exposing its evaluators.\n\n"
      "Every evaluation describes the minimization form: a maximized objective is negated.")
      .method<&PyNlProblem::objective>("objective($self, x)",
                                       "The objective f(x), `obj_constant` included.")
      .method<&PyNlProblem::gradient>("gradient($self, x)", "The gradient of f at x.")
      .method<&PyNlProblem::constraints>("constraints($self, x)", "The constraint bodies g(x).")
      .method<&PyNlProblem::jacobian_structure>(
          "jacobian_structure($self)", "The zero-based `(rows, cols)` of the Jacobian's entries.")
      .method<&PyNlProblem::jacobian>("jacobian($self, x)",
                                      "The Jacobian of g at x, aligned with `jacobian_structure`.")
      .method<&PyNlProblem::hessian_structure>(
          "hessian_structure($self)",
          "The zero-based `(rows, cols)` of the entries in the Hessian's lower triangle.")
      .method<&PyNlProblem::hessian>(
          "hessian($self, x, lam=None, obj_factor=1.0)",
          "The Hessian of obj_factor * f + sum(lam[i] * g[i]) at x, aligned with\n"
          "`hessian_structure`. Without `lam` it is that of the objective alone.")
      .method<&PyNlProblem::variant>(
          "variant($self, x0=None, x_l=None, x_u=None, g_l=None, g_u=None)",
          "A copy with another starting point or other bounds; None keeps this model's.\n\n"
          "Variants are the instances of a batch: parametric sweeps, multi-starts, or\n"
          "branch-and-bound nodes that only tighten variable bounds.")
      .property<&PyNlProblem::n>("n", "The number of variables.")
      .property<&PyNlProblem::m>("m", "The number of constraints.")
      .property<&PyNlProblem::nnz_jac>("nnz_jac", "The number of Jacobian entries.")
      .property<&PyNlProblem::nnz_hess>("nnz_hess", "The number of lower-triangle Hessian entries.")
      .property<&PyNlProblem::minimize>("minimize", "False when the file says to maximize.")
      .property<&PyNlProblem::obj_constant>("obj_constant",
                                            "The objective's constant, signed as in the file.")
      .property<&PyNlProblem::x0>("x0", "The starting point.")
      .property<&PyNlProblem::x_l>("x_l", "The variables' lower bounds; -1e19 is none.")
      .property<&PyNlProblem::x_u>("x_u", "The variables' upper bounds; 1e19 is none.")
      .property<&PyNlProblem::g_l>("g_l", "The constraints' lower bounds; -1e19 is none.")
      .property<&PyNlProblem::g_u>("g_u", "The constraints' upper bounds; 1e19 is none.")
      .property<&PyNlProblem::var_names>("var_names", "The names in the `.col` file, if any.")
      .property<&PyNlProblem::con_names>("con_names", "The names in the `.row` file, if any.")
      .repr<&PyNlProblem::repr>()
      .add_to(module);
}

void register_read_nl(Module& module) {
  module.function<&read_nl>(
      "read_nl(path)",
      "Parse an AMPL `.nl` text file and return its evaluable `NlProblem`.\n\n"
      "Sibling `.col` and `.row` files, when present, supply variable and constraint names.\n"
      "External (imported) functions are resolved through `AMPLFUNC`.");
}

}  // namespace tarsel::py
