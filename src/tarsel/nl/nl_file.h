#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.h"
#include "tarsel/nl/expression.h"
#include "tarsel/nl/ragged.h"

namespace tarsel::nl {

/// The magnitude that stands for a missing bound.
inline constexpr double kNoBound = 1e19;

struct LinearTerm {
  Index var;
  double coef;
};

/// The declaration of an imported function.
struct NlFuncDecl {
  std::string name;
  FunctionId id = 0;
  std::uint64_t kind = 0;
  std::int64_t nargs = 0;
};

/// The values of one suffix by index. Those that the file does not list are zero.
template <class Value>
using Suffix = std::map<Index, Value>;

/// The suffixes by target, value type and name.
struct NlSuffixes {
  std::map<std::string, Suffix<std::int32_t>> var_int, con_int, obj_int;
  std::map<std::string, std::int32_t> prob_int;
  std::map<std::string, Suffix<double>> var_real, con_real, obj_real;
  std::map<std::string, double> prob_real;
};

/// What a .nl file says. Of its objectives only the first is kept. A function is the sum of its
/// expression and its linear terms, which stand as written, repeats and zeros included.
struct NlFile {
  std::size_t n = 0;
  std::size_t m = 0;
  std::size_t num_obj = 0;
  bool minimize = true;

  ExprArena expressions;
  ExprId obj_expr = ExprArena::kZero;
  std::vector<LinearTerm> obj_linear;
  std::vector<ExprId> con_exprs;
  Ragged<LinearTerm> con_linear;

  std::vector<double> x_l, x_u, g_l, g_u;
  std::vector<double> x0, lambda0;

  std::vector<NlFuncDecl> funcs;
  NlSuffixes suffixes;
  std::vector<std::string> var_names;  ///< None, or one for each variable.
  std::vector<std::string> con_names;  ///< None, or one for each constraint.
};

/// Parses the UTF-8 text of a .nl file, or says in one line why it cannot.
base::Expected<NlFile, std::string> parse_nl(std::string_view text);

/// Reads the file at `path` or, if there is none, at `path` + ".nl". The names come from the .col
/// and .row files beside it, where these exist and are long enough.
base::Expected<NlFile, std::string> read_nl_file(const std::string& path);

}  // namespace tarsel::nl
