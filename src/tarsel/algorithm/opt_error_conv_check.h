#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "tarsel/algorithm/convergence_check.h"

namespace tarsel {

class TimingStatistics;

/// `CpuTime` or `WallTime` once the solve timed by `timing` has spent `max_cpu_time` or
/// `max_wall_time` seconds since it began, else `Continue`. A solve without timers has no limits.
[[nodiscard]] ConvergenceStatus time_limit_status(const TimingStatistics* timing,
                                                  double max_cpu_time, double max_wall_time);

/// Ends a run when the optimality conditions hold, when they have nearly held for a while, when
/// the infeasibility is stationary, or at a limit on iterations or time.
class OptErrorConvCheck final : public ConvergenceCheck {
 public:
  /// Only `tol` and `acceptable_tol` apply to the scaled problem.
  struct Settings {
    double tol = 1e-8;
    double dual_inf_tol = 1.0;
    double constr_viol_tol = 1e-4;
    double compl_inf_tol = 1e-4;
    /// The scalings may loosen `tol` for the dual infeasibility by at most this factor,
    /// taken relative to max(1, ‖∇f‖) at the iterate.
    double max_scaling_relief = 1e4;

    double acceptable_tol = 1e-6;
    double acceptable_dual_inf_tol = 1e10;
    double acceptable_constr_viol_tol = 0.01;
    double acceptable_compl_inf_tol = 0.01;
    double acceptable_obj_change_tol = kAnyObjectiveChange;
    int acceptable_iter = 15;  ///< So many acceptable iterates in a row end the run; 0 never.

    double infeas_stationarity_tol = 1e-8;
    double infeas_viol_kappa = 100.0;  ///< Infeasible means beyond this · `constr_viol_tol`.
    int infeas_max_streak = 5;

    int max_iter = 3000;
    double max_cpu_time = 1e6;
    double max_wall_time = 1e6;
  };

  static constexpr double kAnyObjectiveChange = 1e20;

  /// The tolerances by the names of their options.
  static constexpr std::array<std::pair<std::string_view, double Settings::*>, 9> kTolerances{{
      {"tol", &Settings::tol},
      {"dual_inf_tol", &Settings::dual_inf_tol},
      {"constr_viol_tol", &Settings::constr_viol_tol},
      {"compl_inf_tol", &Settings::compl_inf_tol},
      {"acceptable_tol", &Settings::acceptable_tol},
      {"acceptable_dual_inf_tol", &Settings::acceptable_dual_inf_tol},
      {"acceptable_constr_viol_tol", &Settings::acceptable_constr_viol_tol},
      {"acceptable_compl_inf_tol", &Settings::acceptable_compl_inf_tol},
      {"acceptable_obj_change_tol", &Settings::acceptable_obj_change_tol},
  }};

  explicit OptErrorConvCheck(const Settings& settings) : settings_(settings) {}

  ConvergenceStatus status_from_error(int iteration, double error) override;
  ConvergenceStatus check_convergence(int iteration, const VozizData& data,
                                      const VozizCalculatedQuantities& cq, double error) override;
  [[nodiscard]] bool is_acceptable_error(double error) const override;
  [[nodiscard]] bool current_is_acceptable(const VozizCalculatedQuantities& cq,
                                           double error) const override;
  void set_reference_objective(double objective) override { reference_objective_ = objective; }
  [[nodiscard]] double tol() const override { return settings_.tol; }
  bool set_tolerance_by_name(std::string_view name, double value) override;

 private:
  [[nodiscard]] bool has_converged(const VozizCalculatedQuantities& cq, double error) const;
  [[nodiscard]] bool owes_too_much_to_scaling(const VozizCalculatedQuantities& cq) const;
  [[nodiscard]] bool objective_has_settled(double objective) const;
  [[nodiscard]] bool is_stuck_infeasible(const VozizCalculatedQuantities& cq) const;

  Settings settings_;
  std::optional<double> reference_objective_;
  int acceptable_counter_ = 0;
  int infeas_streak_ = 0;
};

}  // namespace tarsel
