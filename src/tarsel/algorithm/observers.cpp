// What the main loop tells the outside: table, events, dump files, callback and debugger.

#include <string>

#include "tarsel/algorithm/callback_context.h"
#include "tarsel/algorithm/iterate_row.h"
#include "tarsel/algorithm/nlp_introspection_view.h"
#include "tarsel/algorithm/voziz_algorithm.h"
#include "tarsel/common/diagnostics.h"
#include "tarsel/common/timing_statistics.h"
#include "tarsel/nlp/tnlp.h"
#include "tarsel/observability/iteration_capture.h"

namespace tarsel {

void VozizAlgorithm::report_iteration() {
  if (attached_.print_iterations) {
    // The timer lives until the end of this block, so the event below is not counted as table
    // output.
    const auto timer = timed(data_.timing, TimedTask::OutputIteration);
    const std::string row = strategies_.iteration_output->write_output(data_, cq_);
    print_iteration_row(row, data_, coloured_table_);
  }
  // The summary is computed only if someone wants the event.
  if (iteration_event_wanted()) emit_iteration_event(summarize_iteration(data_, cq_));
}

/// Shows a new iterate to everyone who follows the run. True if one of them ends it.
bool VozizAlgorithm::observers_stop() {
  if (attached_.diagnostics != nullptr) {
    // Opens the iteration before its row is written, so the order of these two calls matters.
    attached_.diagnostics->begin_iteration();
    write_iterate_row(*attached_.diagnostics, data_, cq_);
  }
  if (record_file_) record_file_->write_iteration(data_, cq_);
  // The two answers have opposite senses: the callback returns true to go on, the debugger returns
  // true to stop. If the callback ends the run, the debugger is not asked about this iterate.
  return !call_intermediate_callback() || debugger_stops(DebuggerEvent::IterationStart);
}

bool VozizAlgorithm::call_intermediate_callback() {
  if (attached_.tnlp == nullptr) return true;
  const IterationSummary summary = summarize_iteration(data_, cq_);
  // Not passed to the callback; as a local it exists from before the call until after it has
  // returned.
  const CallbackContext context(data_, cq_);
  return attached_.tnlp->intermediate_callback({
      .obj_value = cq_.curr_f(),
      .inf_pr = summary.inf_pr,
      .inf_du = summary.inf_du,
      .mu = summary.mu,
      .d_norm = summary.d_norm,
      .regularization_size = summary.regularization,
      .alpha_du = summary.alpha_dual,
      .alpha_pr = summary.alpha_primal,
      .iter_count = summary.iter,
      .ls_trials = summary.ls_trials,
  });
}

bool VozizAlgorithm::debugger_stops(DebuggerEvent event) {
  if (attached_.debugger == nullptr) return false;
  // Each event gets a fresh view, so tolerance requests do not carry over to the next.
  NlpIntrospectionView view(data_, cq_, event);
  const bool stop = attached_.debugger->on_event(view);
  // Applied after the debugger has returned, and even if it asks to stop. Requests for "tol" of
  // 1e-6 and then 1e-4 leave 1e-4.
  for (const auto& [name, value] : view.tolerance_overrides()) {
    strategies_.conv_check->set_tolerance_by_name(name, value);
  }
  return stop;
}

void VozizAlgorithm::capture_kkt_snapshot() {
  if (attached_.debugger == nullptr) return;
  const AugSystemSolver& solver = aug_solver();
  KktSnapshot snapshot;
  snapshot.status = solver.last_status();
  snapshot.iter = data_.iter_count;
  snapshot.dim = solver.dim();
  // Without inertia the count stays empty, which the view reports as `provides_inertia` = false.
  if (solver.provides_inertia()) snapshot.neg_evals = solver.number_of_neg_evals();
  // Matrix and factor are exported only on request; otherwise they stay empty and the view answers
  // null for them.
  if (attached_.debugger->wants_kkt_factor()) {
    snapshot.triplets = solver.kkt_triplet_snapshot();
    snapshot.factor = solver.export_factor(/*include_values=*/true);
  }
  // The finished snapshot replaces the previous one in a single step, which ends the life of
  // pointers into the old one.
  data_.kkt_snapshot = std::move(snapshot);
}

void VozizAlgorithm::notify_debugger_of_end(SolverReturn ending) {
  if (attached_.debugger == nullptr) return;
  NlpIntrospectionView view(data_, cq_, DebuggerEvent::Finished,
                            std::string(solver_return_name(ending)));
  // The run is already over, so the answer is ignored and tolerance requests are not applied.
  attached_.debugger->on_event(view);
}

}  // namespace tarsel
