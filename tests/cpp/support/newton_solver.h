#pragma once

#include <memory>

#include "tarsel/kkt/pd_full_space_solver.h"
#include "tarsel/kkt/pd_search_dir_calc.h"
#include "tarsel/kkt/std_aug_system_solver.h"
#include "tarsel/linsol/orvex_sym_solver.h"

namespace tarsel::testing {

/// The chain of solvers behind a search direction.
struct NewtonSolver {
  PdFullSpaceSolver full_space{std::make_unique<StdAugSystemSolver>(
      TSymLinearSolver(std::make_unique<OrvexSymSolver>(OrvexConfig{})))};
  PdSearchDirCalc calculator{full_space};
};

}  // namespace tarsel::testing
