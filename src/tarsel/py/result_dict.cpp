/*
 * Fills the `info` dictionary of a nonlinear solve, one group of keys at a time. The functions
 * share no state and need no order among themselves; the caller picks the groups and their
 * sequence. Values are passed on as they stand, except for the active-set flags, which are derived
 * from the multipliers.
 */
#include "tarsel/py/result_dict.h"

#include "tarsel/sensitivity/active_set_flags.h"

namespace tarsel::py {

void add_status(Dict& info, ApplicationStatus status) {
  info.set("status", static_cast<int>(status));
  info.set("status_msg", status_name(status));
}

void add_final_values(Dict& info, const CapturedSolution& solution) {
  info.set("obj_val", solution.obj_value);
  info.set("g", solution.g);
  info.set("mult_g", solution.lambda);
  info.set("mult_x_L", solution.z_l);
  info.set("mult_x_U", solution.z_u);
}

void add_statistics(Dict& info, const SolveStatistics& statistics) {
  info.set("iter_count", statistics.iter_count);
  info.set("mu", statistics.mu);
  info.set("final_kkt_error", statistics.final_kkt_error);
  info.set("final_dual_inf", statistics.final_dual_inf);
  info.set("final_constr_viol", statistics.final_constr_viol);
  info.set("final_compl", statistics.final_compl);
  info.set("final_unscaled_kkt_error", statistics.final_unscaled_kkt_error);
  info.set("final_unscaled_dual_inf", statistics.final_unscaled_dual_inf);
  info.set("final_unscaled_constr_viol", statistics.final_unscaled_constr_viol);
  info.set("final_unscaled_compl", statistics.final_unscaled_compl);
}

// The flags follow from the multipliers and `is_equality`; neither x nor g is consulted. The
// tolerance goes into `info` too, so that a reader knows the cut-off behind them.
void add_active_set(Dict& info, const CapturedSolution& solution,
                    const std::vector<bool>& is_equality) {
  const ActiveSetFlags flags =
      active_set_flags(solution.z_l, solution.z_u, solution.lambda, is_equality, kDefaultActiveTol);
  info.set("pinned_vars", flags.pinned_vars);
  info.set("active_constraints", flags.active_constraints);
  info.set("active_tol", kDefaultActiveTol);
}

}  // namespace tarsel::py
