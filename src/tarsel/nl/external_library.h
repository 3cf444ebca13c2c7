#pragma once

#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/expected.h"
#include "tarsel/nl/external_abi.h"
#include "tarsel/nl/nl_file.h"

namespace tarsel::nl {

/// A function as its library announced it.
struct RegisteredFunction {
  ExternalEntry function = nullptr;
  void* funcinfo = nullptr;
  int type = 0;
  int nargs = 0;  ///< Exactly so many arguments or, if negative, at least −(nargs + 1).
};

using ExternalArgValue = std::variant<double, std::string_view>;

/// The derivatives that a call asks for.
enum class Derivatives { None, First, Second };

/// Derivatives are taken by the numeric arguments only, and are empty unless asked for.
struct ExternalResult {
  double value = 0.0;
  std::vector<double> derivs;
  std::vector<double> hes;  ///< The upper triangle by columns.

  [[nodiscard]] double second_derivative(std::size_t i, std::size_t j) const {
    return i <= j ? hes[i + j * (j + 1) / 2] : hes[j + i * (i + 1) / 2];
  }
};

/// A loaded AMPL function library. Such libraries need not be thread-safe, so all loads and calls
/// of the process take turns.
class ExternalLibrary {
 public:
  using FunctionTable = std::map<std::string, RegisteredFunction, std::less<>>;

  static base::Expected<std::shared_ptr<const ExternalLibrary>, std::string> load(
      const std::string& path);

  /// Null when the library has no function of that name.
  [[nodiscard]] const RegisteredFunction* lookup_function(std::string_view name) const;

  base::Expected<ExternalResult, std::string> call_external(std::string_view name,
                                                            std::span<const ExternalArgValue> args,
                                                            Derivatives wanted) const;

  /// The same with NaN for the value and every derivative when the call fails.
  [[nodiscard]] ExternalResult call_external_or_nan(std::string_view name,
                                                    std::span<const ExternalArgValue> args,
                                                    Derivatives wanted) const;

 private:
  std::shared_ptr<void> handle_;
  FunctionTable functions_;
};

/// A function that a model calls. It keeps its library loaded.
struct ExternalFunction {
  std::shared_ptr<const ExternalLibrary> library;
  std::string name;
};

using ExternalRegistry = std::map<FunctionId, ExternalFunction>;

/// Finds the functions with these ids in the libraries that `AMPLFUNC` lists, one to a line; the
/// first library that has a name serves it. Without ids nothing is loaded.
base::Expected<ExternalRegistry, std::string> resolve_externals(
    std::span<const NlFuncDecl> declarations, const std::set<FunctionId>& ids);

}  // namespace tarsel::nl
