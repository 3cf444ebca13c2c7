/*
 * Pairs a formula problem with an application, so that a test can apply a few named settings,
 * solve and read the outcome. Settings enter the options at construction; `run` must come before
 * `statistics` and `solution` have a result to show.
 */
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "support/formula_problem.h"
#include "tarsel/application/voziz_application.h"

namespace tarsel::testing {

struct Setting {
  std::string name;
  std::variant<const char*, int, double> value;
};
using Settings = std::vector<Setting>;

/// A refused setting throws.
inline void set_options(OptionsList& options, const Settings& settings) {
  for (const auto& [name, value] : settings) {
    // The index follows the order of the variant's alternatives, so a new type there needs a
    // branch here.
    if (value.index() == 0) options.set_string_value(name, std::get<0>(value)).value();
    if (value.index() == 1) options.set_integer_value(name, std::get<1>(value)).value();
    if (value.index() == 2) options.set_numeric_value(name, std::get<2>(value)).value();
  }
}

/// A problem with an application that is silent unless the settings say otherwise.
struct TestSolve {
  TestSolve(std::shared_ptr<FormulaProblem> given, const Settings& settings = {})
      : problem(std::move(given)) {
    // Set first, so that a `print_level` among the given settings overrides it.
    set_options(application.options, {{"print_level", 0}});
    set_options(application.options, settings);
  }
  TestSolve(Formulas formulas, const Settings& settings = {})
      : TestSolve(std::make_shared<FormulaProblem>(std::move(formulas)), settings) {}

  /// The public status code.
  int run() { return static_cast<int>(optimize_tnlp(application, problem)); }

  [[nodiscard]] const SolveStatistics& statistics() const { return application.statistics; }
  [[nodiscard]] const ReceivedSolution& solution() const {
    // With no solution yet, `size() - 1` wraps to the largest index and `at` throws.
    return problem->solutions.at(problem->solutions.size() - 1);
  }

  std::shared_ptr<FormulaProblem> problem;
  VozizApplication application;
};

}  // namespace tarsel::testing
