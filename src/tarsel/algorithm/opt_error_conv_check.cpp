#include "tarsel/algorithm/opt_error_conv_check.h"

#include <algorithm>
#include <cmath>

#include "tarsel/common/timing_statistics.h"
#include "tarsel/nlp/voziz_nlp.h"
#include "tarsel/state/calculated_quantities.h"

namespace tarsel {
namespace {

/// No machine gives a process more CPU seconds per second than this.
constexpr double kMostCores = 4096.0;

/// Counts the tests in a row at which a condition `holds`, and tells when they are `needed` many.
bool completes_streak(int& streak, bool holds, int needed) {
  streak = holds && needed > 0 ? streak + 1 : 0;
  return streak > 0 && streak >= needed;
}

}  // namespace

ConvergenceStatus time_limit_status(const TimingStatistics* timing, double max_cpu_time,
                                    double max_wall_time) {
  if (timing == nullptr) return ConvergenceStatus::Continue;
  const Timer& overall = (*timing)[TimedTask::OverallAlgorithm];
  const double elapsed = overall.total_mono_time();
  // The CPU clock costs a system call, so it is left alone while the limit is out of reach.
  if (elapsed * kMostCores >= max_cpu_time && overall.total_cpu_time() >= max_cpu_time) {
    return ConvergenceStatus::CpuTime;
  }
  return elapsed >= max_wall_time ? ConvergenceStatus::WallTime : ConvergenceStatus::Continue;
}

ConvergenceStatus OptErrorConvCheck::status_from_error(int iteration, double error) {
  if (error <= settings_.tol) return ConvergenceStatus::Converged;
  if (completes_streak(acceptable_counter_, error <= settings_.acceptable_tol,
                       settings_.acceptable_iter)) {
    return ConvergenceStatus::Acceptable;
  }
  return iteration >= settings_.max_iter ? ConvergenceStatus::MaxIter : ConvergenceStatus::Continue;
}

ConvergenceStatus OptErrorConvCheck::check_convergence(int iteration, const VozizData& data,
                                                       const VozizCalculatedQuantities& cq,
                                                       double error) {
  if (has_converged(cq, error)) return ConvergenceStatus::Converged;
  if (completes_streak(acceptable_counter_, current_is_acceptable(cq, error),
                       settings_.acceptable_iter)) {
    return ConvergenceStatus::Acceptable;
  }
  if (iteration >= settings_.max_iter) return ConvergenceStatus::MaxIter;
  if (completes_streak(infeas_streak_, is_stuck_infeasible(cq), settings_.infeas_max_streak)) {
    return ConvergenceStatus::LocallyInfeasible;
  }
  return time_limit_status(data.timing, settings_.max_cpu_time, settings_.max_wall_time);
}

bool OptErrorConvCheck::is_acceptable_error(double error) const {
  return std::isfinite(error) && error <= settings_.acceptable_tol;
}

bool OptErrorConvCheck::current_is_acceptable(const VozizCalculatedQuantities& cq,
                                              double error) const {
  return is_acceptable_error(error) && std::isfinite(cq.curr_f()) &&
         cq.unscaled_curr_dual_infeasibility() <= settings_.acceptable_dual_inf_tol &&
         cq.unscaled_curr_primal_infeasibility() <= settings_.acceptable_constr_viol_tol &&
         cq.unscaled_curr_complementarity() <= settings_.acceptable_compl_inf_tol &&
         objective_has_settled(cq.curr_f());
}

bool OptErrorConvCheck::set_tolerance_by_name(std::string_view name, double value) {
  for (const auto& [option, tolerance] : kTolerances) {
    if (option != name) continue;
    settings_.*tolerance = value;
    return true;
  }
  return false;
}

bool OptErrorConvCheck::has_converged(const VozizCalculatedQuantities& cq, double error) const {
  return error <= settings_.tol &&
         cq.unscaled_curr_dual_infeasibility() <= settings_.dual_inf_tol &&
         cq.unscaled_curr_primal_infeasibility() <= settings_.constr_viol_tol &&
         cq.unscaled_curr_complementarity() <= settings_.compl_inf_tol &&
         !owes_too_much_to_scaling(cq);
}

// The objective is scaled for its gradient at the starting point, and the error for the size of the
// multipliers. After a very steep start, or where the multipliers grow without bound, `tol` alone
// would pass points at which the true gradient of the Lagrangian is still of order 1.
bool OptErrorConvCheck::owes_too_much_to_scaling(const VozizCalculatedQuantities& cq) const {
  const double gradient_scale = std::max(std::abs(cq.nlp().obj_scaling()), cq.curr_grad_f().amax());
  const double allowed = settings_.tol * settings_.max_scaling_relief * gradient_scale;
  return gradient_scale > 0.0 && cq.curr_dual_infeasibility() > allowed;
}

bool OptErrorConvCheck::objective_has_settled(double objective) const {
  const double tolerance = settings_.acceptable_obj_change_tol;
  if (tolerance >= kAnyObjectiveChange || !reference_objective_) return true;
  const double change = std::abs(*reference_objective_ - objective);
  return change < std::max(std::abs(objective), 1.0) * tolerance;
}

bool OptErrorConvCheck::is_stuck_infeasible(const VozizCalculatedQuantities& cq) const {
  return settings_.infeas_stationarity_tol > 0.0 &&
         cq.unscaled_curr_primal_infeasibility() >
             settings_.infeas_viol_kappa * settings_.constr_viol_tol &&
         cq.curr_infeas_stationarity() <= settings_.infeas_stationarity_tol;
}

}  // namespace tarsel
