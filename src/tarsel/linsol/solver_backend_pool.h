#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "tarsel/linsol/orvex_config.h"
#include "tarsel/linsol/orvex_sym_solver.h"

namespace tarsel {

/// Keeps one serial backend per worker thread of a batch, so that instances with the same KKT
/// pattern share one symbolic analysis. Thread-safe; create it with `std::make_shared`.
class SolverBackendPool : public std::enable_shared_from_this<SolverBackendPool> {
 public:
  /// Parallel factorization is switched off: the batch already keeps every core busy.
  explicit SolverBackendPool(OrvexConfig config);

  /// The solver that this thread gave back last, or a new one. It returns to the pool when the
  /// result is destroyed, and keeps the pool alive until then.
  [[nodiscard]] std::unique_ptr<SymLinearSolverBackend> borrow_from_pool();

  /// How many backends were lent, and how many of them had to be built, each with an analysis of
  /// its own.
  struct Usage {
    std::size_t loans = 0;
    std::size_t solvers_built = 0;
  };
  [[nodiscard]] Usage usage();

 private:
  class PooledOrvexBackend;

  std::unique_ptr<OrvexSymSolver> take_parked_solver();
  void return_to_pool(std::unique_ptr<OrvexSymSolver> solver) noexcept;

  OrvexConfig config_;
  std::mutex mutex_;
  Usage usage_;
  std::unordered_map<std::thread::id, std::unique_ptr<OrvexSymSolver>> parked_;
};

}  // namespace tarsel
