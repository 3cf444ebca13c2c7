#pragma once

#include <vector>

#include "tarsel/application/solve_statistics.h"
#include "tarsel/batch/captured_solution.h"
#include "tarsel/common/status.h"
#include "tarsel/py/binding/to_python.h"

/// The groups of keys in the `info` of a nonlinear solve. Single solves and batches hold the same
/// groups in different orders.
namespace tarsel::py {

/// "status" and "status_msg".
void add_status(Dict& info, ApplicationStatus status);

/// "obj_val", "g" and the three kinds of multipliers.
void add_final_values(Dict& info, const CapturedSolution& solution);

/// "iter_count", "mu" and the eight final errors.
void add_statistics(Dict& info, const SolveStatistics& statistics);

/// "pinned_vars", "active_constraints" and "active_tol".
void add_active_set(Dict& info, const CapturedSolution& solution,
                    const std::vector<bool>& is_equality);

}  // namespace tarsel::py
