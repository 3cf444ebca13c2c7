#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "tarsel/application/voziz_application.h"
#include "tarsel/batch/option_overlay.h"
#include "tarsel/py/binding/to_python.h"
#include "tarsel/py/problem_definition.h"
#include "tarsel/py/tnlp_bridge.h"

namespace tarsel::py {

/// The `(x, info)` that a nonlinear solve returns.
using SolveResult = std::pair<Object, Dict>;

/// Everything that one solve of a `Problem` needs.
struct PreparedSolve {
  VozizApplication application;
  std::shared_ptr<PyTnlpBridge> bridge;
};

/// Takes the solution out of the bridge of a finished solve.
SolveResult solve_result(ApplicationStatus status, const SolveStatistics& statistics,
                         PyTnlpBridge& bridge);

/// Python's `Problem`. It only stores: each solve builds its own bridge and application.
class PyProblem {
 public:
  static constexpr Binding kBinding{"Problem"};

  PyProblem(std::int64_t n, std::int64_t m, const Object& problem_obj, const Object& lb,
            const Object& ub, const Object& cl, const Object& cu);

  void add_option(const std::string& name, const Object& value);
  void set_problem_scaling(double obj_scaling, const Object& x_scaling, const Object& g_scaling);
  void clear_problem_scaling() { definition_.user_scaling.reset(); }

  SolveResult solve(const Object& x0, const Object& lagrange, const Object& zl, const Object& zu,
                    const Object& working_set);

  void set_working_set(const Object& working_set);
  void clear_working_set() { pending_working_set_.reset(); }
  [[nodiscard]] Object get_working_set() const;

  /// Reads the starting values, of which all but `x0` may be None, and replays the options.
  [[nodiscard]] PreparedSolve build_application(const Object& x0, const Object& lagrange,
                                                const Object& zl, const Object& zu) const;

  [[nodiscard]] Index n() const { return definition_.n; }
  [[nodiscard]] Index m() const { return definition_.m; }
  [[nodiscard]] bool has_hessian() const { return definition_.has_hessian; }
  [[nodiscard]] const ProblemDefinition& definition() const { return definition_; }

  /// The user's settings, after the choice of limited memory when there is no Hessian.
  [[nodiscard]] const OptionOverlay& options() const { return options_; }

  void visit_references(ReferenceVisitor visit) const { visit(definition_.problem_obj); }

 private:
  ProblemDefinition definition_;
  OptionOverlay options_;
  std::optional<qp::WorkingSet> pending_working_set_;  ///< For the next solve that is given none.
  std::optional<qp::WorkingSet> last_working_set_;
};

}  // namespace tarsel::py
