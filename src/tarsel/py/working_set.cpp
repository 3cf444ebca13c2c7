/*
 * Carries working sets between Python and the solver as pairs of status codes, bounds first and
 * constraints second. Incoming data is narrowed in stages: a Python sequence becomes 64-bit
 * integers, then int8 values of the right length, then codes from 0 to 3, and each stage raises a
 * ValueError that names the argument. The classifier reads nine sequences, settles n and m from
 * them, brings the multipliers to one sign convention and returns its result through the same
 * conversion as other working sets.
 */
#include "tarsel/py/working_set.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "tarsel/linalg/blas1.h"
#include "tarsel/py/binding/module.h"
#include "tarsel/py/registration.h"

namespace tarsel::py {
namespace {

// A failed conversion is raised again as a ValueError, with the text of the Python error behind
// the label, so the caller learns which argument was wrong. Exceptions other than PythonError pass
// through.
template <class T>
std::vector<T> read_sequence(const Object& object, std::string_view label, std::string_view kind) {
  try {
    return from_python<std::vector<T>>(object);
  } catch (const PythonError&) {
    raise_value_error("{}: cannot extract {}: {}", label, kind, CaughtError().text());
  }
}

std::vector<double> read_f64_sequence(const Object& object, std::string_view label) {
  return read_sequence<double>(object, label, "f64 sequence");
}

std::vector<std::int8_t> parse_int8_vector(const Object& object, Index expected,
                                           std::string_view label) {
  // Reading 64-bit integers first lets the range check name the offending value: 300 is reported
  // with its index, where a direct narrowing to int8 would turn it into 44.
  const auto values = read_sequence<std::int64_t>(object, label, "integers");
  if (std::ssize(values) != expected) {
    raise_value_error("{}: length {} != expected {}", label, values.size(), expected);
  }
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (std::in_range<std::int8_t>(values[i])) continue;
    raise_value_error("{}[{}] = {} outside int8 range", label, i, values[i]);
  }
  return {values.begin(), values.end()};
}

std::vector<qp::ActiveStatus> checked_codes(std::span<const std::int8_t> values,
                                            std::string_view label) {
  std::vector<qp::ActiveStatus> codes;
  for (const std::int8_t value : values) {
    const auto code = static_cast<qp::ActiveStatus>(value);
    // The test relies on Inactive being the lowest enumerator and Fixed the highest. In the
    // message, `codes.size()` is the index of the rejected value, since every earlier one has been
    // appended.
    if (code < qp::ActiveStatus::Inactive || code > qp::ActiveStatus::Fixed) {
      raise_value_error("working_set {}[{}] = {} not in 0..=3", label, codes.size(), value);
    }
    codes.push_back(code);
  }
  return codes;
}

std::vector<std::int8_t> as_int8(std::span<const qp::ActiveStatus> codes) {
  std::vector<std::int8_t> values;
  for (const qp::ActiveStatus code : codes) values.push_back(static_cast<std::int8_t>(code));
  return values;
}

/// A sequence argument that remembers its name.
struct NamedValues {
  NamedValues(const Object& object, std::string_view label)
      : name(label), values(read_f64_sequence(object, label)) {}

  void require_length(std::size_t expected) const {
    if (values.size() == expected) return;
    raise_value_error("{}.len() = {} but expected {}", name, values.size(), expected);
  }

  // Only a view, so the text must outlive this object; the callers here pass string literals.
  std::string_view name;
  std::vector<double> values;
};

/// The length on which the two bounds agree, else that of the point: a point that disagrees with
/// both of its bounds is the argument in error.
std::size_t agreed_length(const NamedValues& point, const NamedValues& lower,
                          const NamedValues& upper) {
  // With lengths of 3 for x, 2 for x_l and 2 for x_u the answer is 2, and the later check blames
  // x. With 3, 3 and 2 it is 3, and x_u is blamed.
  const std::size_t length = lower.values.size();
  return length == upper.values.size() ? length : point.values.size();
}

Object classify_working_set(const Object& x_arg, const Object& x_l_arg, const Object& x_u_arg,
                            const Object& g_arg, const Object& g_l_arg, const Object& g_u_arg,
                            const Object& lambda_g_arg, const Object& z_l_arg,
                            const Object& z_u_arg, std::size_t m_eq, double mult_tol,
                            double primal_tol) {
  const NamedValues x(x_arg, "x");
  const NamedValues x_l(x_l_arg, "x_l");
  const NamedValues x_u(x_u_arg, "x_u");
  const NamedValues g(g_arg, "g");
  const NamedValues g_l(g_l_arg, "g_l");
  const NamedValues g_u(g_u_arg, "g_u");
  const NamedValues lambda_g(lambda_g_arg, "lambda_g");
  const NamedValues z_l(z_l_arg, "z_l");
  const NamedValues z_u(z_u_arg, "z_u");
  const std::size_t n = agreed_length(x, x_l, x_u);
  for (const NamedValues* list : {&x, &x_l, &x_u, &z_l, &z_u}) list->require_length(n);
  const std::size_t m = agreed_length(g, g_l, g_u);
  for (const NamedValues* list : {&g, &g_l, &g_u, &lambda_g}) list->require_length(m);
  if (m_eq > m) raise_value_error("m_eq = {} exceeds m = {}", m_eq, m);

  // One signed multiplier for each variable, z_l - z_u: positive for the lower bound and negative
  // for the upper. For z_l = 0.5 and z_u = 0 it is 0.5; for 0 and 2 it is -2.
  std::vector<double> z = z_l.values;
  blas1::axpy(-1.0, z_u.values, z);
  // The solvers give a row at its lower bound a negative multiplier, unlike a variable.
  std::vector<double> y = lambda_g.values;
  // Flipping the sign gives rows the convention of variables: -3 for a row at its lower bound
  // becomes 3.
  blas1::scal(-1.0, y);
  return working_set_to_python(qp::WorkingSet::classify({x.values, x_l.values, x_u.values, z},
                                                        {g.values, g_l.values, g_u.values, y}, m_eq,
                                                        mult_tol, primal_tol));
}

}  // namespace

qp::WorkingSet parse_working_set(const Object& object, Index n, Index m) {
  // The type is tested first because PyTuple_Size raises an error of its own for an object that is
  // not a tuple. A list is refused even if it has two elements.
  if (!PyTuple_Check(object.get())) {
    raise_value_error("working_set must be a (bounds, constraints) tuple");
  }
  if (PyTuple_Size(object.get()) != 2) {
    raise_value_error("working_set tuple must have exactly two elements");
  }
  const auto [first, second] = from_python<std::pair<Object, Object>>(object);
  const auto bounds = parse_int8_vector(first, n, "working_set[0] (bounds)");
  const auto constraints = parse_int8_vector(second, m, "working_set[1] (constraints)");
  return {checked_codes(bounds, "bounds"), checked_codes(constraints, "constraints")};
}

Object working_set_to_python(const std::optional<qp::WorkingSet>& working_set) {
  if (!working_set) return Object::none();
  return py::make_tuple(as_int8(working_set->bounds), as_int8(working_set->constraints));
}

void register_classify_working_set(Module& module) {
  module.function<&classify_working_set>(
      "classify_working_set(x, x_l, x_u, g, g_l, g_u, lambda_g, z_l, z_u, m_eq, mult_tol=1e-8, "
      "primal_tol=1e-6)",
      "Read a working set for SQP off a primal-dual point, such as an interior-point solution.\n\n"
      "Returns `(bounds, constraints)`, int8 arrays with the codes 0 (inactive), 1 (at the lower\n"
      "bound), 2 (at the upper bound) and 3 (fixed variable or equality row). `x`, `x_l`, `x_u`,\n"
      "`z_l` and `z_u` have length n; `g`, `g_l`, `g_u` and `lambda_g` length m. The multipliers\n"
      "have the signs of `mult_g`, `mult_x_L` and `mult_x_U` in a solve's `info`.\n\n"
      "The first `m_eq` rows are equalities unconditionally. 1e-8 and 1e-6 are sensible values\n"
      "for `mult_tol`, the multiplier threshold, and `primal_tol`, the distance within which a\n"
      "bound is reached.");
}

}  // namespace tarsel::py
