/*
 * Runs the interior-point iteration: each pass tests for an end, refreshes the Hessian, updates μ,
 * computes a direction and then takes a step or turns to restoration. The stages work on the
 * shared data_, where an ordinary step goes from delta to trial to curr. A stage that can finish
 * the run returns an Ending, and an empty one lets the run go on. Debugger stops sit between the
 * stages, so each sees the results of the one before.
 */
#include "tarsel/algorithm/voziz_algorithm.h"

#include <cmath>
#include <string_view>
#include <utility>

#include "base/number_text.h"
#include "tarsel/algorithm/direction_trace.h"
#include "tarsel/algorithm/step_safeguards.h"
#include "tarsel/common/timing_statistics.h"
#include "tarsel/observability/colour.h"
#include "tarsel/observability/debug_switch.h"

namespace tarsel {
namespace {

constexpr std::string_view kSpanTarget = "tarsel_algorithm::voziz_alg";

// Continue is the one status that gives nothing. A new enumerator needs its own case here, or it
// would end the run with InternalError.
std::optional<SolverReturn> ending_for(ConvergenceStatus status) {
  switch (status) {
    case ConvergenceStatus::Continue:
      return std::nullopt;
    case ConvergenceStatus::Converged:
      return SolverReturn::Success;
    case ConvergenceStatus::Acceptable:
      return SolverReturn::StopAtAcceptablePoint;
    case ConvergenceStatus::MaxIter:
      return SolverReturn::MaxiterExceeded;
    case ConvergenceStatus::CpuTime:
      return SolverReturn::CpuTimeExceeded;
    case ConvergenceStatus::WallTime:
      return SolverReturn::WallTimeExceeded;
    case ConvergenceStatus::LocallyInfeasible:
      return SolverReturn::LocalInfeasibility;
  }
  return SolverReturn::InternalError;
}

void clear_step_notes(VozizData& data) {
  data.info_string.clear();
  data.alpha_char = ' ';
  data.ls_trials = 0;
  data.regularization = 0.0;
}

}  // namespace

VozizAlgorithm::VozizAlgorithm(VozizData& data, const VozizCalculatedQuantities& cq,
                               AlgorithmStrategies& strategies, const Attachments& attachments)
    : data_(data),
      cq_(cq),
      nlp_(cq.nlp()),
      strategies_(strategies),
      attached_(attachments),
      coloured_table_(attachments.print_iterations && table_colour_enabled()),
      trace_directions_(debug_switch_is_on("TARSEL_DBG_DELTA")) {}

SolverReturn VozizAlgorithm::optimize() {
  const log::Span span(kSpanTarget, "solve");
  // A failed start returns before the record file is opened and before the debugger can be told of
  // an end.
  if (!initialize()) return SolverReturn::InternalError;
  update_hessian();
  if (attached_.record_iterations) record_file_ = IterDumpWriter::open();
  const SolverReturn ending = iterate();
  if (ending != SolverReturn::UserRequestedStop) notify_debugger_of_end(ending);
  record_file_.reset();
  return ending;
}

// The linear solver gets its timing and diagnostics first, because the initializer is handed the
// same solver and may already use it.
bool VozizAlgorithm::initialize() {
  if (data_.timing != nullptr) aug_solver().set_timing(*data_.timing);
  if (attached_.diagnostics != nullptr) aug_solver().set_diagnostics(*attached_.diagnostics);
  strategies_.mu_update->initialize(data_);
  const auto timer = timed(data_.timing, TimedTask::InitializeIterates);
  return strategies_.iterate_initializer->set_initial_iterates(data_, cq_, nlp_, aug_solver());
}

// The count goes up only after an iteration that lets the run go on, so at an ending it still
// names the iteration that ended it. Observers are asked before the first iteration too.
SolverReturn VozizAlgorithm::iterate() {
  while (!observers_stop()) {
    if (const Ending ending = iteration()) return *ending;
    ++data_.iter_count;
  }
  return SolverReturn::UserRequestedStop;
}

VozizAlgorithm::Ending VozizAlgorithm::iteration() {
  const log::Span span(kSpanTarget, "iteration", {{"iter", data_.iter_count}});
  report_iteration();
  // Until here the notes describe the previous step, so they are cleared only after the iteration
  // has been reported.
  clear_step_notes(data_);
  if (const Ending ending = check_termination()) return ending;
  update_hessian();

  const double previous_mu = data_.mu;
  if (const Ending ending = update_barrier_parameter()) return ending;
  if (take_restoration_request()) return invoke_restoration();
  // A new μ means a new barrier function, so what the acceptor gathered under the old one no
  // longer applies. The comparison is exact, so even a slight change resets it.
  if (data_.mu != previous_mu) strategies_.line_search.acceptor().reset();
  if (debugger_stops(DebuggerEvent::BarrierUpdated)) return SolverReturn::UserRequestedStop;

  if (!compute_search_direction()) {
    // Without a direction there is nothing to search along, so restoration is the only way on.
    if (attached_.restoration_phase == nullptr) return SolverReturn::ErrorInStepComputation;
    return invoke_restoration();
  }
  if (trace_directions_) trace_direction(data_, cq_);
  capture_kkt_snapshot();
  if (debugger_stops(DebuggerEvent::DirectionComputed)) return SolverReturn::UserRequestedStop;

  return take_step_or_restore();
}

VozizAlgorithm::Ending VozizAlgorithm::check_termination() {
  const auto timer = timed(data_.timing, TimedTask::CheckConvergence);
  const double error = cq_.curr_nlp_error();
  // A NaN would fail comparisons with a tolerance and look like a run that merely has not
  // converged, so non-finite values end the run before the tests below.
  if (!std::isfinite(error) || !std::isfinite(cq_.curr_f())) {
    return SolverReturn::InvalidNumberDetected;
  }
  if (is_diverging()) return SolverReturn::DivergingIterates;

  ConvergenceCheck& check = *strategies_.conv_check;
  const Ending ending = ending_for(check.check_convergence(data_.iter_count, data_, cq_, error));
  // The point is stored only while the run goes on, and a later acceptable point replaces it.
  if (!ending && check.current_is_acceptable(cq_, error)) {
    acceptable_point_ = data_.curr;
    check.set_reference_objective(cq_.curr_f());
  }
  return ending;
}

bool VozizAlgorithm::is_diverging() const {
  // The largest absolute entry decides, so a single variable beyond the limit is enough.
  return cq_.require_curr().x->amax() > settings_.diverging_iterates_tol;
}

void VozizAlgorithm::update_hessian() {
  const auto timer = timed(data_.timing, TimedTask::UpdateHessian);
  strategies_.hessian_updater->update_hessian(data_, cq_);
}

VozizAlgorithm::Ending VozizAlgorithm::update_barrier_parameter() {
  const auto timer = timed(data_.timing, TimedTask::UpdateBarrierParameter);
  MuUpdate& update = *strategies_.mu_update;
  const bool needs_new_mu = data_.tiny_step_flag && update.stops_at_tiny_step();
  const double previous_mu = data_.mu;
  data_.mu = update.update_barrier_parameter(data_, cq_, nlp_, strategies_.search_dir_calc.get());
  // The flag says that tiny steps have exhausted the present μ. If the update then leaves μ where
  // it was, another iteration would face the same barrier problem, so the run ends.
  if (needs_new_mu && std::abs(data_.mu - previous_mu) < base::kEpsilon) {
    return SolverReturn::StopAtTinyStep;
  }
  return std::nullopt;
}

/// Whether the barrier update has asked for a restoration that can be had.
bool VozizAlgorithm::take_restoration_request() {
  // Reading the request also clears it, so it leads to at most one restoration, and one that
  // cannot be met does not come up again in the next iteration.
  if (!std::exchange(data_.restoration_requested, false)) return false;
  if (attached_.restoration_phase != nullptr) return true;
  log::warn(log::kAlgorithm,
            "[TARSEL] probing-oracle iterate-quality guard fired at iter {}, but no restoration "
            "phase is configured; continuing with μ={}.",
            data_.iter_count, base::exponent_text(data_.mu, 3));
  return false;
}

bool VozizAlgorithm::compute_search_direction() {
  const auto timer = timed(data_.timing, TimedTask::ComputeSearchDirection);
  log::Span span(log::kLinsol, "linear_solve");
  const bool found = strategies_.search_dir_calc->compute_search_direction(data_, cq_, nlp_);
  // The regularization was reset to 0 at the start of the iteration and is worth recording only
  // after the solve.
  span.record({{"regularization", data_.regularization}});
  log::debug(log::kLinsol, "kkt solve complete");
  return found;
}

// The inner blocks end one timer before the next starts. A restoration after a failed search runs
// inside the first block and counts towards its time.
VozizAlgorithm::Ending VozizAlgorithm::take_step_or_restore() {
  {
    const auto timer = timed(data_.timing, TimedTask::ComputeAcceptableTrialPoint);
    if (!find_trial_point()) {
      if (debugger_stops(DebuggerEvent::LineSearchFailed)) return SolverReturn::UserRequestedStop;
      return invoke_restoration();
    }
  }
  {
    const auto timer = timed(data_.timing, TimedTask::AcceptTrialPoint);
    accept_trial_point();
  }
  if (debugger_stops(DebuggerEvent::StepAccepted)) return SolverReturn::UserRequestedStop;
  return std::nullopt;
}

bool VozizAlgorithm::find_trial_point() {
  const IteratesVector& delta = data_.delta.value();
  const double alpha_primal = cq_.primal_frac_to_the_bound(data_.tau, delta);
  const double alpha_dual = cq_.dual_frac_to_the_bound(data_.tau, delta);
  // A tiny step is taken without a search only where the constraints nearly hold. At a larger
  // violation the search still runs, so that its failure can lead to restoration.
  if (is_tiny_step(cq_.require_curr(), delta, settings_.tiny_step_tol) &&
      cq_.curr_constraint_violation() <= settings_.tiny_step_theta_max) {
    place_tiny_step(delta, alpha_primal, alpha_dual);
    return true;
  }
  tiny_step_last_ = false;
  const bool found = strategies_.line_search.find_acceptable_trial_point(
      data_, cq_, delta, nlp_, strategies_.search_dir_calc.get(),
      base::min_ignoring_nan(settings_.alpha_max, alpha_primal),
      base::min_ignoring_nan(settings_.alpha_max, alpha_dual));
  // A tiny step returns earlier and so leaves the remembered points in place, as it is no evidence
  // of progress.
  if (found) restoration_history_.forget_points();
  return found;
}

/// A line search would only compare rounding errors, so the step is taken whole. The second such
/// step in a row tells the barrier update that this μ has nothing more to give.
void VozizAlgorithm::place_tiny_step(const IteratesVector& delta, double alpha_primal,
                                     double alpha_dual) {
  data_.trial = trial_point(cq_.require_curr(), delta, alpha_primal, alpha_primal, alpha_dual);
  data_.alpha_primal = alpha_primal;
  data_.alpha_dual = alpha_dual;
  data_.ls_trials = 0;
  // tiny_step_last_ still speaks of the previous step here and is overwritten at the end. The
  // first tiny step shows t; if it also moved the y multipliers by less than tiny_step_y_tol, a
  // tiny step right after it shows T and raises the flag.
  data_.alpha_char = tiny_step_last_ ? 'T' : 't';
  if (tiny_step_last_) data_.tiny_step_flag = true;
  const double y_step = base::max_ignoring_nan(delta.y_c->amax(), delta.y_d->amax());
  tiny_step_last_ = y_step < settings_.tiny_step_y_tol;
}

void VozizAlgorithm::accept_trial_point() {
  // The bounds move while the trial point still exists. The multipliers are clamped last, against
  // the slacks of the iterate just accepted.
  slack_move(data_, cq_);
  data_.accept_trial_point();
  correct_bound_multipliers(data_, cq_, settings_.kappa_sigma);
}

}  // namespace tarsel
