/*
 * Wraps a problem so that the solution reported to it can be fetched after the solve. While
 * solving, calls go straight to the inner problem; `finalize_solution` also stores a copy, which
 * `take_captured` hands over once. A derived class can replace single operations, as the
 * warm-start wrapper does for the starting point. Nothing here is synchronized, so one object
 * belongs to one solve at a time.
 */
#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "tarsel/batch/captured_solution.h"
#include "tarsel/nlp/tnlp.h"

namespace tarsel {

/// Passes every operation on to another problem, and keeps the solution that it is handed.
class CapturingTnlp : public TNLP {
 public:
  // `inner` must not be null: the operations dereference it without a test.
  explicit CapturingTnlp(std::shared_ptr<TNLP> inner) : inner_(std::move(inner)) {}

  /// The latest solution, once. Nothing when no solve got as far as reporting one.
  std::optional<CapturedSolution> take_captured() { return std::exchange(captured_, {}); }

  // The copy is stored before the call is passed on, so it survives if the inner problem throws. A
  // second report replaces the first.
  void finalize_solution(const SolutionReport& solution) override {
    captured_.emplace(solution);
    inner_->finalize_solution(solution);
  }

  // From here on, answers and flags pass through unaltered, so an empty optional or a false from
  // the inner problem reaches the solver as it is.
  std::optional<NlpInfo> get_nlp_info() override { return inner_->get_nlp_info(); }
  bool get_bounds_info(const BoundsBuffers& bounds) override {
    return inner_->get_bounds_info(bounds);
  }
  bool get_starting_point(const StartingPointBuffers& start) override {
    return inner_->get_starting_point(start);
  }
  std::optional<double> eval_f(std::span<const double> x, bool new_x) override {
    return inner_->eval_f(x, new_x);
  }
  bool eval_grad_f(std::span<const double> x, bool new_x, std::span<double> grad_f) override {
    return inner_->eval_grad_f(x, new_x, grad_f);
  }
  bool eval_g(std::span<const double> x, bool new_x, std::span<double> g) override {
    return inner_->eval_g(x, new_x, g);
  }
  bool eval_jac_g(std::span<const double> x, bool new_x, const TripletRequest& request) override {
    return inner_->eval_jac_g(x, new_x, request);
  }
  bool eval_h(std::span<const double> x, bool new_x, double obj_factor,
              std::span<const double> lambda, bool new_lambda,
              const TripletRequest& request) override {
    return inner_->eval_h(x, new_x, obj_factor, lambda, new_lambda, request);
  }
  bool var_con_names(MetaData& var_names, MetaData& con_names) override {
    return inner_->var_con_names(var_names, con_names);
  }
  bool get_scaling_parameters(ScalingBuffers& scaling) override {
    return inner_->get_scaling_parameters(scaling);
  }
  bool nonlinear_variable_flags(std::span<bool> flags) override {
    return inner_->nonlinear_variable_flags(flags);
  }
  bool objective_nonlinear_flags(std::span<bool> flags) override {
    return inner_->objective_nonlinear_flags(flags);
  }
  bool nonlinear_constraint_flags(std::span<bool> flags) override {
    return inner_->nonlinear_constraint_flags(flags);
  }
  bool intermediate_callback(const IntermediateData& data) override {
    return inner_->intermediate_callback(data);
  }

 private:
  std::shared_ptr<TNLP> inner_;
  // Empty before the first report and again after `take_captured`.
  std::optional<CapturedSolution> captured_;
};

}  // namespace tarsel
