/*
 * Wraps two sources of backends as callables: one keeps a copy of the settings, the other shares
 * ownership of the pool, keeping it alive.
 */
#include "tarsel/linsol/linear_solver_factory.h"

#include <utility>

#include "tarsel/linsol/orvex_sym_solver.h"
#include "tarsel/linsol/solver_backend_pool.h"

namespace tarsel {

LinearSolverFactory make_orvex_factory(OrvexConfig config) {
  return [config] { return std::make_unique<OrvexSymSolver>(config); };
}

LinearSolverFactory make_pooled_factory(std::shared_ptr<SolverBackendPool> pool) {
  return [lender = std::move(pool)] { return lender->borrow_from_pool(); };
}

}  // namespace tarsel
