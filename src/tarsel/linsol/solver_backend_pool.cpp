/*
 * Lends serial solvers to threads and takes them back when the loan ends. Borrowing takes the
 * solver parked under the calling thread's id, or builds one, and wraps it in a forwarding backend
 * whose destructor parks it again. Threads share the map and the counters under `mutex_`, while
 * solvers are built and used outside it. Nothing here resets a solver between loans, so a borrower
 * calls `initialize_structure` before relying on its state.
 */
#include "tarsel/linsol/solver_backend_pool.h"

#include <new>
#include <utility>

namespace tarsel {

/// Forwards to a borrowed solver and gives it back at the end.
class SolverBackendPool::PooledOrvexBackend final : public SymLinearSolverBackend {
 public:
  PooledOrvexBackend(std::shared_ptr<SolverBackendPool> pool,
                     std::unique_ptr<OrvexSymSolver> solver)
      : pool_(std::move(pool)), solver_(std::move(solver)) {}
  // The body runs before the members are destroyed, so `pool_` keeps the pool alive during the
  // call even if this is its last owner. The solver is parked under the thread that destroys the
  // backend, which need not be the one that borrowed it.
  ~PooledOrvexBackend() override { pool_->return_to_pool(std::move(solver_)); }

  SymSolverStatus initialize_structure(Index dim, Index nnz, std::span<const Index> ia,
                                       std::span<const Index> ja) override {
    return solver_->initialize_structure(dim, nnz, ia, ja);
  }
  std::span<double> values_mut() override { return solver_->values_mut(); }
  SymSolverStatus multi_solve(bool new_matrix, std::span<const Index> ia, std::span<const Index> ja,
                              Index nrhs, std::span<double> rhs, bool check_neg_evals,
                              Index expected_neg) override {
    return solver_->multi_solve(new_matrix, ia, ja, nrhs, rhs, check_neg_evals, expected_neg);
  }
  Index number_of_neg_evals() const override { return solver_->number_of_neg_evals(); }
  bool increase_quality() override { return solver_->increase_quality(); }
  bool provides_inertia() const override { return solver_->provides_inertia(); }
  MatrixFormat matrix_format() const override { return solver_->matrix_format(); }
  bool provides_degeneracy_detection() const override {
    return solver_->provides_degeneracy_detection();
  }
  SymSolverStatus determine_dependent_rows(Index n_rows, Index n_cols, std::span<const Index> irn,
                                           std::span<const Index> jcn,
                                           std::span<const double> values,
                                           std::vector<Index>& deps) override {
    return solver_->determine_dependent_rows(n_rows, n_cols, irn, jcn, values, deps);
  }
  std::optional<FactorExport> export_factor(bool include_values) const override {
    return solver_->export_factor(include_values);
  }

 private:
  std::shared_ptr<SolverBackendPool> pool_;
  std::unique_ptr<OrvexSymSolver> solver_;
};

SolverBackendPool::SolverBackendPool(OrvexConfig config) : config_(config) {
  config_.parallel = false;
}

std::unique_ptr<SymLinearSolverBackend> SolverBackendPool::borrow_from_pool() {
  std::unique_ptr<OrvexSymSolver> solver = take_parked_solver();
  if (!solver) solver = std::make_unique<OrvexSymSolver>(config_);
  // `shared_from_this` throws `std::bad_weak_ptr` if no `shared_ptr` owns the pool.
  return std::make_unique<PooledOrvexBackend>(shared_from_this(), std::move(solver));
}

SolverBackendPool::Usage SolverBackendPool::usage() {
  const std::lock_guard lock(mutex_);
  return usage_;
}

std::unique_ptr<OrvexSymSolver> SolverBackendPool::take_parked_solver() {
  const std::lock_guard lock(mutex_);
  // Moving out leaves a null entry, so a thread that holds two loans at once gets two solvers: on
  // a fresh pool, `loans` and `solvers_built` both reach 2.
  std::unique_ptr<OrvexSymSolver> solver = std::move(parked_[std::this_thread::get_id()]);
  ++usage_.loans;
  if (!solver) ++usage_.solvers_built;
  return solver;
}

// A destructor calls this, so running out of memory must not escape. The map allocates only for a
// thread that has never borrowed, because borrowing already creates the entry.
void SolverBackendPool::return_to_pool(std::unique_ptr<OrvexSymSolver> solver) noexcept {
  try {
    const std::lock_guard lock(mutex_);
    // A swap, so that a solver parked here before is destroyed outside the lock.
    parked_[std::this_thread::get_id()].swap(solver);
  } catch (const std::bad_alloc&) {
    // The solver is dropped, which costs only its analysis.
  }
}

}  // namespace tarsel
