#pragma once

#include <vector>

#include "tarsel/observability/iteration_capture.h"

namespace tarsel {

/// What a finished solve reports about itself. Unless their names say otherwise, the `final_`
/// measures are those of the scaled problem that the algorithm saw.
struct SolveStatistics {
  std::vector<IterationRecord> history;  ///< Empty unless the application enables it.
  double wall_time = 0.0;
  double obj_val = 0.0;  ///< As the problem itself evaluates it; NaN when that fails.
  double scaled_obj_val = 0.0;
  double final_dual_inf = 0.0;
  double final_constr_viol = 0.0;
  double final_compl = 0.0;
  double final_kkt_error = 0.0;
  double final_unscaled_dual_inf = 0.0;
  double final_unscaled_constr_viol = 0.0;
  double final_unscaled_compl = 0.0;
  double final_unscaled_kkt_error = 0.0;
  double mu = 0.0;
  double restoration_time = 0.0;
  int iter_count = 0;
  int restoration_calls = 0;
  int restoration_iterations = 0;
  int restoration_entries = 0;
};

}  // namespace tarsel
