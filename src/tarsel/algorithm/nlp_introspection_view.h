/*
 * Gives a debugger one object through which it can inspect a solve and alter it during an event.
 * Getters read the live state: iterate, μ and step lengths from `data_`, errors from `cq_`.
 * set_mu, write_block and restore_snapshot write to `data_` directly, so its getters show the
 * change at once. Tolerance changes are only collected, and the creator of the view picks them up
 * after the event.
 */
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tarsel/common/solver_introspection.h"
#include "tarsel/state/calculated_quantities.h"

namespace tarsel {

/// A debugger's view of a nonlinear interior-point run. Its blocks are those of `kBlockNames`,
/// and its slacks are called "x_l", "x_u", "s_l" and "s_u".
class NlpIntrospectionView final : public SolverIntrospection {
 public:
  using ToleranceOverride = std::pair<std::string, double>;

  // Keeps references to `data` and `cq`, so both must outlive the view; only the message is owned.
  NlpIntrospectionView(VozizData& data, const VozizCalculatedQuantities& cq, DebuggerEvent event,
                       std::optional<std::string> message = std::nullopt)
      : data_(data), cq_(cq), event_(event), message_(std::move(message)) {}

  /// Asks for a tolerance of the convergence test to be changed when the event is over.
  void override_tolerance(std::string name, double value) {
    // Requests are appended without a check for duplicates. Applied in this order, the last one
    // for a name wins.
    tolerance_overrides_.emplace_back(std::move(name), value);
  }
  // The span points into the vector, and a further override_tolerance call can invalidate it.
  [[nodiscard]] std::span<const ToleranceOverride> tolerance_overrides() const {
    return tolerance_overrides_;
  }

  DebuggerEvent event() const override { return event_; }
  std::optional<std::string> event_message() const override { return message_; }
  int current_iteration() const override { return data_.iter_count; }
  double mu() const override { return data_.mu; }
  double unscaled_objective() const override;
  double primal_infeasibility() const override { return cq_.curr_primal_infeasibility(); }
  double dual_infeasibility() const override { return cq_.curr_dual_infeasibility(); }
  // This is the average over the complementarity products, not the largest of them.
  double complementarity() const override { return cq_.curr_avrg_compl(); }
  double nlp_error() const override { return cq_.curr_nlp_error(); }
  StepSizes step_sizes() const override { return {data_.alpha_primal, data_.alpha_dual}; }
  double regularization() const override { return data_.regularization; }
  std::optional<int> line_search_trials() const override { return data_.ls_trials; }

  std::vector<BlockDimension> block_names() const override;
  Values read_block(std::string_view name) const override;
  Values read_direction_block(std::string_view name) const override;
  Values read_slack(std::string_view name) const override;
  Residuals primal_residuals() const override;
  Residuals dual_residuals() const override;

  std::optional<LinearSolveSummary> linear_solve_summary() const override;
  std::optional<int> linear_solve_iteration() const override;
  // This and factor_export() answer with pointers that the view does not own, or null if nothing
  // was captured.
  const KktTriplet* kkt_matrix() const override;
  const FactorExport* factor_export() const override;

  EditRefusal set_mu(double value) override;
  EditRefusal write_block(std::string_view name, std::span<const double> values) override;
  std::unique_ptr<IterateSnapshot> snapshot() const override;
  bool restore_snapshot(const IterateSnapshot& snapshot) override;

 private:
  // Not const, unlike `cq_`, because the edits write through it.
  VozizData& data_;
  const VozizCalculatedQuantities& cq_;
  DebuggerEvent event_;
  std::optional<std::string> message_;
  std::vector<ToleranceOverride> tolerance_overrides_;
};

}  // namespace tarsel
