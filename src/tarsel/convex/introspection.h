#pragma once

#include <optional>
#include <string>

#include "tarsel/common/solver_introspection.h"
#include "tarsel/convex/iterate.h"
#include "tarsel/convex/result.h"

namespace tarsel::convex {

/// A debugger's view of a convex loop. The blocks are "x", "s", "y" and "z", and "tau" and "kappa"
/// in a loop that has them; the loop goes on from whatever the debugger writes there.
class HsdeIntrospection final : public SolverIntrospection {
 public:
  /// Whether the loop has τ and κ.
  enum class Scalars { Absent, Present };

  struct Report {
    DebuggerEvent event = DebuggerEvent::IterationStart;
    ConvexIterRecord measures;
    double kkt_error = 0.0;
    std::optional<std::string> message;
  };

  HsdeIntrospection(Report report, HsdeIterate& iterate, const Direction& direction,
                    Scalars scalars);

  DebuggerEvent event() const override { return report_.event; }
  std::optional<std::string> event_message() const override { return report_.message; }
  int current_iteration() const override { return static_cast<int>(report_.measures.iter); }
  double mu() const override { return report_.measures.mu; }
  double unscaled_objective() const override { return report_.measures.objective; }
  double primal_infeasibility() const override { return report_.measures.primal_infeasibility; }
  double dual_infeasibility() const override { return report_.measures.dual_infeasibility; }
  double complementarity() const override { return mu(); }
  double nlp_error() const override { return report_.kkt_error; }
  StepSizes step_sizes() const override;

  std::vector<BlockDimension> block_names() const override;
  Values read_block(std::string_view name) const override;
  Values read_direction_block(std::string_view name) const override;

  EditRefusal set_mu(double value) override;
  EditRefusal write_block(std::string_view name, std::span<const double> values) override;

  std::unique_ptr<IterateSnapshot> snapshot() const override;
  bool restore_snapshot(const IterateSnapshot& snapshot) override;

 private:
  Report report_;
  HsdeIterate& iterate_;
  const Direction& direction_;
  Scalars scalars_;
};

}  // namespace tarsel::convex
