/*
 * Solves many convex QPs in parallel, and builds batches whose problems differ only in their
 * linear objective.
 */
#include "tarsel/convex/batch.h"

#include <utility>

#include "base/check.h"
#include "base/format.h"
#include "base/thread_pool.h"
#include "tarsel/convex/qp_drivers.h"

namespace tarsel::convex {

std::vector<ConvexResult> solve_batch(
    std::span<const SharedProblem> problems, const ConvexSettings& settings,
    const std::optional<std::vector<ConvexWarmStart>>& warm_starts) {
  if (warm_starts && warm_starts->size() != problems.size()) {
    base::fail(base::format("warms.len() ({}) must equal probs.len() ({})", warm_starts->size(),
                            problems.size()));
  }
  // The results have their full size before the tasks start, so each task writes its own element
  // and needs no lock.
  std::vector<ConvexResult> results(problems.size());
  base::parallel_for(problems.size(), [&](std::size_t i) {
    constexpr BackendPolicy kPolicy = BackendPolicy::Serial;
    // Without warm starts the problems take the crossover driver, with them the warm one. The
    // batch already spreads over the pool, so each factorization stays serial.
    results[i] = warm_starts ? solve_qp_warm(*problems[i], settings, (*warm_starts)[i], kPolicy)
                             : solve_qp_with_crossover(*problems[i], settings, kPolicy);
  });
  return results;
}

std::vector<SharedProblem> multi_rhs_problems(const ConvexProblem& base,
                                              std::vector<std::vector<double>> cs) {
  std::vector<SharedProblem> problems;
  problems.reserve(cs.size());
  for (std::vector<double>& c : cs) {
    if (c.size() != base.n) {
      // One problem is added per pass, so the count so far is also the index of the offending
      // vector.
      base::fail(
          base::format("cs[{}] has length {}, expected n = {}", problems.size(), c.size(), base.n));
    }
    // This copies the whole problem, matrices included, so memory grows with the number of
    // objectives.
    auto problem = std::make_shared<ConvexProblem>(base);
    problem->c = std::move(c);
    problems.push_back(std::move(problem));
  }
  return problems;
}

}  // namespace tarsel::convex
