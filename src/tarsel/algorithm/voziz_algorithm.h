#pragma once

#include <memory>
#include <optional>

#include "base/extrema.h"
#include "tarsel/algorithm/algorithm_builder.h"
#include "tarsel/algorithm/iter_dump_writer.h"
#include "tarsel/algorithm/restoration_history.h"
#include "tarsel/algorithm/restoration_phase.h"
#include "tarsel/common/solver_introspection.h"
#include "tarsel/common/status.h"
#include "tarsel/state/calculated_quantities.h"

namespace tarsel {

class TNLP;

struct RestorationTotals {
  int calls = 0;
  int iterations = 0;  ///< The sum of what the restoration phase reports for each call.
  double seconds = 0.0;
};

/// The primal-dual interior-point method with a line search. An object serves one run.
class VozizAlgorithm {
 public:
  struct Settings {
    double kappa_sigma = 1e10;  ///< A bound multiplier stays within this factor of μ / slack.
    double alpha_max = 1.0;
    double diverging_iterates_tol = 1e20;
    double tiny_step_tol = 10.0 * base::kEpsilon;  ///< Of |Δxᵢ| / (1 + |xᵢ|).
    double tiny_step_theta_max = 1e-4;             ///< At a larger θ no step counts as tiny.
    double tiny_step_y_tol = 0.01;
    /// A run that cycles is called infeasible if θ exceeds max(factor · tol, floor).
    double infeasibility_factor = 100.0;
    double infeasibility_floor = 1e-4;
  };

  /// What a run may do without.
  struct Attachments {
    RestorationPhase* restoration_phase = nullptr;
    TNLP* tnlp = nullptr;  ///< Receives the intermediate callback.
    SolverDebugger* debugger = nullptr;
    DumpContext* diagnostics = nullptr;
    bool print_iterations = true;
    bool record_iterations = false;  ///< Writes the record file, if the environment names one.
  };

  /// Everything passed must outlive the object. `data.curr` gives the shapes of the iterates.
  VozizAlgorithm(VozizData& data, const VozizCalculatedQuantities& cq,
                 AlgorithmStrategies& strategies, const Attachments& attachments);

  /// Runs to the end and leaves the final iterate in `data.curr`.
  [[nodiscard]] SolverReturn optimize();

  [[nodiscard]] const RestorationTotals& restoration_totals() const { return restoration_totals_; }

 private:
  /// How the run ends, or nothing if it goes on.
  using Ending = std::optional<SolverReturn>;

  // The method (voziz_algorithm.cpp).
  bool initialize();
  SolverReturn iterate();
  Ending iteration();
  Ending check_termination();
  void update_hessian();
  Ending update_barrier_parameter();
  bool take_restoration_request();
  bool compute_search_direction();
  Ending take_step_or_restore();
  bool find_trial_point();
  void place_tiny_step(const IteratesVector& delta, double alpha_primal, double alpha_dual);
  void accept_trial_point();
  [[nodiscard]] bool is_diverging() const;

  // When there is no step (restoration_handover.cpp).
  Ending invoke_restoration();
  Ending hand_over();
  SolverReturn end_cycle(double theta);
  RestorationOutcome run_restoration_phase(const Measures& entry);
  SolverReturn end_after_failed_restoration();
  bool restore_acceptable_point();

  // Those who watch the run (observers.cpp).
  void report_iteration();
  bool observers_stop();
  bool call_intermediate_callback();
  bool debugger_stops(DebuggerEvent event);
  void capture_kkt_snapshot();
  void notify_debugger_of_end(SolverReturn ending);

  [[nodiscard]] AugSystemSolver& aug_solver() const { return strategies_.pd_solver->aug_solver(); }

  Settings settings_;
  VozizData& data_;
  const VozizCalculatedQuantities& cq_;
  VozizNlp& nlp_;
  AlgorithmStrategies& strategies_;
  Attachments attached_;
  bool coloured_table_;
  bool trace_directions_;
  std::unique_ptr<IterDumpWriter> record_file_;

  std::optional<IteratesVector> acceptable_point_;
  bool tiny_step_last_ = false;  ///< The last step was tiny, in the multipliers too.
  RestorationHistory restoration_history_;
  RestorationTotals restoration_totals_;
};

}  // namespace tarsel
