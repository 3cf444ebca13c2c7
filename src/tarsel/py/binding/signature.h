#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tarsel/py/binding/object.h"

namespace tarsel::py {

/// A callable's parameters, read from the text that `help()` shows, so that the two cannot drift
/// apart: "solve($self, x0, tol=1e-8, cones=...)". A default is None, True, False, a number, or
/// "..." for an empty sequence.
class Signature {
 public:
  explicit Signature(std::string_view text);

  [[nodiscard]] const std::string& name() const { return name_; }
  [[nodiscard]] std::size_t size() const { return parameters_.size(); }

  /// The docstring from which the interpreter takes this signature and the description.
  [[nodiscard]] std::string docstring(std::string_view description) const;

  /// Gives each parameter its positional or keyword argument, or else its default. Missing,
  /// surplus, repeated and unknown arguments raise TypeError.
  void match(PyObject* positional, PyObject* keywords, std::span<Object> arguments) const;

  /// Throws on the pending error of converting an argument. A TypeError is made to name it, and an
  /// OverflowError becomes a ValueError that names it.
  [[noreturn]] void blame(std::size_t parameter) const;

 private:
  struct Parameter {
    std::string name;
    Object default_value;  ///< Empty when the argument is required.
  };

  void match_keywords(PyObject* keywords, std::span<Object> arguments) const;

  std::string text_;
  std::string name_;
  std::vector<Parameter> parameters_;
};

/// Throws on the pending error of converting a value inside an argument, which `where` names, as
/// in "warm_start['x']". An error of exactly the type TypeError, ValueError or OverflowError is
/// made to name it; any other error, a subclass of these included, passes on as it is.
[[noreturn]] void blame_inner(std::string_view where);

}  // namespace tarsel::py
