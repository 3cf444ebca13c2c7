#pragma once

#include <functional>
#include <memory>

#include "tarsel/linsol/orvex_config.h"
#include "tarsel/linsol/sym_linear_solver_backend.h"

namespace tarsel {

class SolverBackendPool;

/// Makes the backend of one interior-point run.
using LinearSolverFactory = std::function<std::unique_ptr<SymLinearSolverBackend>()>;

/// Each call builds a new `OrvexSymSolver` from `config`.
LinearSolverFactory make_orvex_factory(OrvexConfig config);

/// Each call borrows the calling thread's backend from `pool`.
LinearSolverFactory make_pooled_factory(std::shared_ptr<SolverBackendPool> pool);

}  // namespace tarsel
