/*
 * Parses a signature text once into parameter names and defaults, then uses them to sort the
 * arguments of each call and to name the culprit when a conversion fails. `match` fills one slot
 * for each parameter in a fixed order: positional arguments, keywords, defaults. An empty `Object`
 * marks a slot that is still free, so the caller must pass a span of `size()` empty objects.
 */
#include "tarsel/py/binding/signature.h"

#include <algorithm>

#include "base/number_text.h"
#include "base/text.h"
#include "tarsel/py/binding/to_python.h"

namespace tarsel::py {
namespace {

Object literal(std::string_view text) {
  if (text == "None") return Object::none();
  if (text == "True" || text == "False") return to_python(text == "True");
  if (text == "...") return make_tuple();
  // A number becomes a float even when written as an integer: the default `5` arrives as 5.0.
  return to_python(base::parse_double(text).value());
}

/// Raises the pending error again as `type`, its message led by what it concerns.
[[noreturn]] void raise_naming(PyObject* type, std::string_view where) {
  raise(type, base::format("{}: {}", where, CaughtError().message()));
}

}  // namespace

Signature::Signature(std::string_view text) : text_(text), name_(text.substr(0, text.find('('))) {
  // Drops the name with its "(" and then the final ")", so the text must contain the first and end
  // with the second. "solve($self, prob, warm_start=None)" leaves "$self, prob, warm_start=None",
  // which gives `prob` without a default and `warm_start` with None.
  text.remove_prefix(name_.size() + 1);
  text.remove_suffix(1);
  for (const std::string_view parameter : base::split(text, ',')) {
    // Only the whole part is trimmed, so a signature must have no spaces around "=".
    const auto sides = base::split(base::trim(parameter), '=');
    if (sides[0].empty() || sides[0] == "$self") continue;
    parameters_.push_back({std::string(sides[0]), sides.size() > 1 ? literal(sides[1]) : Object()});
  }
}

std::string Signature::docstring(std::string_view description) const {
  // The line "--" followed by a blank line is the marker at which the interpreter splits
  // `__text_signature__` from `__doc__`.
  return base::format("{}\n--\n\n{}", text_, description);
}

void Signature::match(PyObject* positional, PyObject* keywords, std::span<Object> arguments) const {
  const Py_ssize_t given = PyTuple_Size(positional);
  // This check must precede the loop, which would otherwise write past the end of `arguments`.
  if (given > std::ssize(arguments)) {
    raise_type_error("{}() takes at most {} positional arguments but {} were given", name_,
                     arguments.size(), given);
  }
  for (Py_ssize_t k = 0; k < given; ++k) {
    arguments[k] = Object::borrow(PyTuple_GetItem(positional, k));
  }
  if (keywords != nullptr) match_keywords(keywords, arguments);
  for (std::size_t k = 0; k < arguments.size(); ++k) {
    // An explicit None is not an empty object, so it stays and does not bring in the default.
    if (!arguments[k]) arguments[k] = parameters_[k].default_value;
    if (!arguments[k]) {
      raise_type_error("{}() missing required argument '{}'", name_, parameters_[k].name);
    }
  }
}

void Signature::match_keywords(PyObject* keywords, std::span<Object> arguments) const {
  for (const auto& [key, value] : Dict(Object::borrow(keywords)).items()) {
    const std::string keyword = key.str();
    const auto parameter = std::find_if(parameters_.begin(), parameters_.end(),
                                        [&](const Parameter& p) { return p.name == keyword; });
    if (parameter == parameters_.end()) {
      raise_type_error("{}() got an unexpected keyword argument '{}'", name_, keyword);
    }
    Object& argument = arguments[parameter - parameters_.begin()];
    // The slot was filled by position: for "f(a, b)", the call f(1, a=2) puts 1 in slot 0 and then
    // finds it taken.
    if (argument) raise_type_error("{}() got multiple values for argument '{}'", name_, keyword);
    argument = value;
  }
}

void Signature::blame(std::size_t parameter) const {
  const std::string where = base::format("argument '{}'", parameters_[parameter].name);
  // Unlike `blame_inner`, this matches subclasses too, and they come out as a plain TypeError.
  if (PyErr_ExceptionMatches(PyExc_TypeError) != 0) raise_naming(PyExc_TypeError, where);
  // An integer of the right type but out of range is a bad value.
  if (PyErr_ExceptionMatches(PyExc_OverflowError) != 0) raise_naming(PyExc_ValueError, where);
  throw PythonError();
}

void blame_inner(std::string_view where) {
  // A subclass carries more than its message, so only the base classes themselves are renamed.
  PyObject* const pending = PyErr_Occurred();
  for (PyObject* type : {PyExc_TypeError, PyExc_ValueError, PyExc_OverflowError}) {
    // An OverflowError keeps its type here, so that `blame`, if it handles the error next, can
    // still turn it into a ValueError.
    if (pending == type) raise_naming(type, where);
  }
  throw PythonError();
}

}  // namespace tarsel::py
