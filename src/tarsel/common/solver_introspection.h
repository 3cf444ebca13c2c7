#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/extrema.h"

namespace tarsel {

struct FactorExport;
struct KktTriplet;

/// The moments at which an interior-point loop stops for its debugger.
enum class DebuggerEvent : std::uint8_t {
  IterationStart,
  BarrierUpdated,
  DirectionComputed,
  StepAccepted,
  LineSearchFailed,
  RestorationEntry,
  RestorationExit,
  Finished,
};

struct BlockDimension {
  std::string_view name;
  std::size_t dim = 0;
};

struct StepSizes {
  double primal = 0.0;
  double dual = 0.0;
};

/// The last factorization of the KKT matrix. The counts are absent when the backend has no inertia.
struct LinearSolveSummary {
  std::string status;
  double delta_x = 0.0;
  double delta_c = 0.0;
  int iter = 0;
  int dim = 0;
  std::optional<int> neg_evals;
  std::optional<int> pos_evals;
  int expected_neg_evals = 0;
  bool provides_inertia = false;
  bool inertia_correct = false;
};

enum class ResidualKind : std::uint8_t {
  EqualityConstraint,    ///< c(x)
  InequalityConstraint,  ///< d(x) − s
  StationarityX,         ///< ∇ₓL
  StationarityS,         ///< ∇ₛL
};

struct ResidualEntry {
  std::size_t index = 0;  ///< Counted from 0 within its kind.
  double value = 0.0;
  ResidualKind kind = ResidualKind::EqualityConstraint;
};

/// Why an edit of the solver's state was refused; nothing when it was made.
using EditRefusal = std::optional<std::string>;

/// A saved iterate, which a debugger may keep across events and restore any number of times.
class IterateSnapshot {
 public:
  virtual ~IterateSnapshot() = default;

  [[nodiscard]] virtual int current_iteration() const = 0;
  [[nodiscard]] virtual double mu() const = 0;
  [[nodiscard]] virtual std::optional<std::vector<double>> read_block(
      std::string_view name) const = 0;
};

/// A debugger's window on a running interior-point solver, valid for one event.
///
/// Queries answer nothing for an unknown name or for state that does not exist. A refused edit
/// changes nothing.
class SolverIntrospection {
 public:
  using Values = std::optional<std::vector<double>>;
  using Residuals = std::optional<std::vector<ResidualEntry>>;

  virtual ~SolverIntrospection() = default;

  [[nodiscard]] virtual DebuggerEvent event() const = 0;
  [[nodiscard]] virtual std::optional<std::string> event_message() const = 0;
  [[nodiscard]] virtual int current_iteration() const = 0;
  [[nodiscard]] virtual double mu() const = 0;
  [[nodiscard]] virtual double unscaled_objective() const = 0;
  [[nodiscard]] virtual double primal_infeasibility() const = 0;
  [[nodiscard]] virtual double dual_infeasibility() const = 0;
  [[nodiscard]] virtual double complementarity() const = 0;
  [[nodiscard]] virtual double nlp_error() const = 0;
  [[nodiscard]] virtual StepSizes step_sizes() const = 0;
  [[nodiscard]] virtual double regularization() const { return base::kNaN; }
  [[nodiscard]] virtual std::optional<int> line_search_trials() const { return {}; }

  [[nodiscard]] virtual std::vector<BlockDimension> block_names() const = 0;
  [[nodiscard]] virtual Values read_block(std::string_view name) const = 0;
  [[nodiscard]] virtual Values read_direction_block(std::string_view name) const = 0;
  [[nodiscard]] virtual Values read_slack(std::string_view /*name*/) const { return {}; }
  [[nodiscard]] virtual Residuals primal_residuals() const { return {}; }
  [[nodiscard]] virtual Residuals dual_residuals() const { return {}; }

  [[nodiscard]] virtual std::optional<LinearSolveSummary> linear_solve_summary() const {
    return {};
  }
  [[nodiscard]] virtual std::optional<int> linear_solve_iteration() const { return {}; }

  /// Null unless the debugger asked for the factor. To keep one beyond the event, copy it.
  [[nodiscard]] virtual const KktTriplet* kkt_matrix() const { return nullptr; }
  [[nodiscard]] virtual const FactorExport* factor_export() const { return nullptr; }
  [[nodiscard]] bool has_kkt_matrix() const { return kkt_matrix() != nullptr; }
  [[nodiscard]] bool has_factor_export() const { return factor_export() != nullptr; }

  [[nodiscard]] virtual EditRefusal set_mu(double value) = 0;
  [[nodiscard]] virtual EditRefusal write_block(std::string_view name,
                                                std::span<const double> values) = 0;
  [[nodiscard]] EditRefusal set_element(std::string_view name, std::size_t index, double value);

  /// Null while there is no iterate.
  [[nodiscard]] virtual std::unique_ptr<IterateSnapshot> snapshot() const = 0;

  /// False for a snapshot that does not belong to this solver.
  [[nodiscard]] virtual bool restore_snapshot(const IterateSnapshot& snapshot) = 0;

 protected:
  /// The refusal for writing `given` values to a block of another dimension.
  [[nodiscard]] static std::string wrong_dimension(std::string_view name, std::size_t dim,
                                                   std::size_t given);
};

/// Watches a solve and may edit or stop it. An embedding program supplies the implementation.
class SolverDebugger {
 public:
  virtual ~SolverDebugger() = default;

  /// True stops the solve.
  virtual bool on_event(SolverIntrospection& view) = 0;

  /// Whether the KKT matrix and its factor should be copied out for the next event.
  virtual bool wants_kkt_factor() { return false; }
};

}  // namespace tarsel
