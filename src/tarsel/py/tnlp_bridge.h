#pragma once

#include <optional>

#include "tarsel/batch/captured_solution.h"
#include "tarsel/nlp/tnlp.h"
#include "tarsel/py/problem_definition.h"
#include "tarsel/py/sparsity_structure.h"

namespace tarsel::py {

/// Presents a Python problem object to one solve.
///
/// It is made with the interpreter lock held; afterwards any thread may use or destroy it, with
/// or without the lock. Callbacks get copies of the solver's vectors. One that raises is logged and
/// counts as a failed evaluation, and so, silently, does one whose result cannot be read.
class PyTnlpBridge final : public TNLP {
 public:
  /// Calls the structure callbacks, whose errors it passes on.
  PyTnlpBridge(ProblemDefinition problem, UserStart start);
  ~PyTnlpBridge() override;

  [[nodiscard]] const ProblemDefinition& problem() const { return problem_; }
  [[nodiscard]] const UserStart& start() const { return start_; }

  /// Gives away what `finalize_solution` received last; all zeros if it was never called.
  [[nodiscard]] CapturedSolution take_solution();

  std::optional<NlpInfo> get_nlp_info() override;
  bool get_bounds_info(const BoundsBuffers& bounds) override;
  bool get_starting_point(const StartingPointBuffers& start) override;
  std::optional<double> eval_f(std::span<const double> x, bool new_x) override;
  bool eval_grad_f(std::span<const double> x, bool new_x, std::span<double> grad_f) override;
  bool eval_g(std::span<const double> x, bool new_x, std::span<double> g) override;
  bool eval_jac_g(std::span<const double> x, bool new_x, const TripletRequest& request) override;
  bool eval_h(std::span<const double> x, bool new_x, double obj_factor,
              std::span<const double> lambda, bool new_lambda,
              const TripletRequest& request) override;
  void finalize_solution(const SolutionReport& solution) override;
  bool get_scaling_parameters(ScalingBuffers& scaling) override;
  bool intermediate_callback(const IntermediateData& data) override;

 private:
  /// Fills `out` from the result of a callback.
  template <class... Args>
  bool evaluate(const char* method, std::span<double> out, const Args&... arguments) const;

  ProblemDefinition problem_;
  UserStart start_;
  SparsityStructure jacobian_;
  SparsityStructure hessian_;  ///< Empty without `has_hessian`.
  std::optional<CapturedSolution> solution_;
};

}  // namespace tarsel::py
