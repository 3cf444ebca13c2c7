#pragma once

#include <optional>

#include "tarsel/common/types.h"
#include "tarsel/linsol/factor_export.h"
#include "tarsel/linsol/kkt_triplet.h"
#include "tarsel/linsol/sym_solver_status.h"

namespace tarsel {

/// What a debugger may learn about the KKT system behind the last search direction.
struct KktSnapshot {
  SymSolverStatus status = SymSolverStatus::Success;
  std::optional<KktTriplet> triplets;  ///< This and the factor only if the debugger asked for them.
  std::optional<FactorExport> factor;
  int iter = 0;
  Index dim = 0;
  std::optional<Index> neg_evals;  ///< Absent if the solver provides no inertia.
};

}  // namespace tarsel
