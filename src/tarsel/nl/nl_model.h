#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/expected.h"
#include "tarsel/nl/compiled_model.h"
#include "tarsel/nl/tape_sweeper.h"
#include "tarsel/nlp/tnlp.h"

namespace tarsel::nl {

/// Replacements for a model's starting point and bounds.
struct NlVariation {
  std::optional<std::vector<double>> x0, x_l, x_u, g_l, g_u;
};

/// A .nl model as a nonlinear program with exact derivatives. A maximised objective is presented
/// as the minimisation of its negative. Evaluation never fails: a domain error gives NaN or ±∞.
///
/// A model serves one thread at a time. A copy shares the compiled structure and owns only its
/// starting point, bounds and workspaces, so copies are cheap and run side by side.
class NlModel final : public TNLP {
 public:
  explicit NlModel(std::shared_ptr<const CompiledModel> compiled);

  /// A copy without a recorded solution and with the given vectors, if their lengths are right.
  [[nodiscard]] base::Expected<NlModel, std::string> apply_variation(NlVariation variation) const;

  [[nodiscard]] const CompiledModel& compiled() const { return *compiled_; }
  [[nodiscard]] const NlFile& file() const { return compiled_->file; }
  [[nodiscard]] NlpInfo sizes() const;

  [[nodiscard]] std::span<const double> x0() const { return x0_; }
  [[nodiscard]] std::span<const double> x_l() const { return x_l_; }
  [[nodiscard]] std::span<const double> x_u() const { return x_u_; }
  [[nodiscard]] std::span<const double> g_l() const { return g_l_; }
  [[nodiscard]] std::span<const double> g_u() const { return g_u_; }

  /// What `finalize_solution` received last.
  [[nodiscard]] const std::optional<std::vector<double>>& final_x() const { return final_x_; }
  [[nodiscard]] double final_obj() const { return final_obj_; }

  // In a request for Jacobian or Hessian values an empty x stands for the starting point, and an
  // empty lambda for zeros.
  std::optional<NlpInfo> get_nlp_info() override { return sizes(); }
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
  bool var_con_names(MetaData& var_names, MetaData& con_names) override;
  bool nonlinear_variable_flags(std::span<bool> flags) override;
  bool objective_nonlinear_flags(std::span<bool> flags) override;
  bool nonlinear_constraint_flags(std::span<bool> flags) override;

 private:
  [[nodiscard]] std::span<const double> point_or_start(std::span<const double> x) const;

  std::shared_ptr<const CompiledModel> compiled_;
  std::vector<double> x0_, x_l_, x_u_, g_l_, g_u_;
  TapeSweeper sweeper_;
  std::optional<std::vector<double>> final_x_;
  double final_obj_ = 0.0;
};

/// Compiles a parsed file. It fails as `compile_model` does.
base::Expected<NlModel, std::string> build_nl_model(NlFile file);

}  // namespace tarsel::nl
