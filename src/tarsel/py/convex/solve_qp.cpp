/*
 * Runs QP solves for Python, one at a time or as a batch. The entry points share a pattern: read
 * and check the Python arguments with the interpreter lock held, run the solver with it released,
 * then build the dicts once it is held again. `solve_qp_batch` and `solve_qp_multi_rhs` differ in
 * how they obtain their list of problems and meet in `solve_all`.
 */
#include <optional>
#include <utility>
#include <vector>

#include "tarsel/convex/batch.h"
#include "tarsel/convex/qp_drivers.h"
#include "tarsel/py/binding/module.h"
#include "tarsel/py/convex/qp_problem.h"
#include "tarsel/py/convex/solve_call.h"
#include "tarsel/py/registration.h"

namespace tarsel::py {
namespace {

using WarmStarts = std::optional<std::vector<convex::ConvexWarmStart>>;

Dict solve_qp(QpProblemArgument prob, Tolerance tol, IterationLimit max_iter,
              const std::optional<Dict>& warm_start, bool collect_iterates) {
  // Refers to data owned through `prob`, a parameter that lives until the function returns and so
  // outlasts the solve.
  const convex::ConvexProblem& problem = prob->data();
  const convex::ConvexSettings settings = convex_settings(tol, max_iter, collect_iterates);
  std::optional<convex::ConvexWarmStart> warm;
  // Reading the dict touches Python objects, so it has to be finished before `run_solver` releases
  // the lock.
  if (warm_start) warm = warm_start_from_dict(*warm_start, "warm_start");
  const convex::ConvexResult result = run_solver([&] {
    // Without a warm start the solve takes the crossover driver. An empty dict still counts as
    // given: it yields five empty vectors and selects the warm driver.
    return warm ? convex::solve_qp_warm(problem, settings, *warm)
                : convex::solve_qp_with_crossover(problem, settings);
  });
  return convex_result_dict(result, &problem);
}

// Expects the problems to be checked already, and `warm_starts`, if present, to have one entry per
// problem.
std::vector<Dict> solve_all(const std::vector<convex::SharedProblem>& problems,
                            const convex::ConvexSettings& settings, const WarmStarts& warm_starts) {
  const std::vector<convex::ConvexResult> results =
      run_solver([&] { return convex::solve_batch(problems, settings, warm_starts); });
  std::vector<Dict> dicts;
  dicts.reserve(results.size());
  for (std::size_t i = 0; i < results.size(); ++i) {
    // Results and problems are paired by index, so that the residuals of result `i` are computed
    // against problem `i`.
    dicts.push_back(convex_result_dict(results[i], problems[i].get()));
  }
  return dicts;
}

std::vector<Dict> solve_qp_batch(const std::vector<QpProblemArgument>& probs, Tolerance tol,
                                 IterationLimit max_iter,
                                 const std::optional<std::vector<Dict>>& warm_starts) {
  const convex::ConvexSettings settings = convex_settings(tol, max_iter);
  std::vector<convex::SharedProblem> problems;
  problems.reserve(probs.size());
  // Hands over the shared pointers instead of copying matrices, and so keeps the data alive during
  // the solve.
  for (const QpProblemArgument& prob : probs) problems.push_back(prob->shared_data());
  WarmStarts warm;
  if (warm_starts) {
    // Checked before any dict is read. Three problems with two warm starts raise; to start one
    // instance cold, its entry can be an empty dict.
    if (warm_starts->size() != probs.size()) {
      raise_value_error("warm_starts has length {}, expected {} (one per problem)",
                        warm_starts->size(), probs.size());
    }
    // Makes the optional hold an empty list, which `push_back` then fills; without it `warm->`
    // would access an optional with no value.
    warm.emplace();
    for (std::size_t i = 0; i < warm_starts->size(); ++i) {
      // The label carries the index, so a bad `z` in the second dict is reported as
      // `warm_starts[1]['z']`.
      warm->push_back(warm_start_from_dict((*warm_starts)[i], base::format("warm_starts[{}]", i)));
    }
  }
  return solve_all(problems, settings, warm);
}

// `cs` is taken by value so that its vectors can be moved into the new problems.
std::vector<Dict> solve_qp_multi_rhs(QpProblemArgument base, std::vector<std::vector<double>> cs,
                                     Tolerance tol, IterationLimit max_iter) {
  const convex::ConvexSettings settings = convex_settings(tol, max_iter);
  const convex::ConvexProblem& problem = base->data();
  for (std::size_t i = 0; i < cs.size(); ++i) {
    // Must run before `cs` is moved away below. With `n` = 3, a vector of length 2 at index 4
    // raises and names `cs[4]`.
    if (cs[i].size() != problem.n) {
      raise_value_error("cs[{}] has length {}, expected n = {}", i, cs[i].size(), problem.n);
    }
  }
  // Setting up the problems touches no Python objects, so the lock is released for this step too.
  const auto problems =
      without_lock([&] { return convex::multi_rhs_problems(problem, std::move(cs)); });
  // `std::nullopt` makes these cold starts; this entry point takes no warm starts.
  return solve_all(problems, settings, std::nullopt);
}

}  // namespace

void register_solve_qp(Module& module) {
  module.function<&solve_qp>(
      "solve_qp(prob, tol=None, max_iter=None, warm_start=None, collect_iterates=False)",
      "Solve one convex QP. Returns a dict with the primal `x`, the duals `y`\n"
      "(equalities) and `z` (inequalities), the bound duals `z_lb`/`z_ub`, the\n"
      "objective, the iteration count and a status string.\n\n"
      "`warm_start` is a mapping with `x`/`y`/`z`/`z_lb`/`z_ub` keys, for example a\n"
      "previous result dict for a nearby problem. It affects only the iteration count,\n"
      "not the solution; a dimension mismatch is ignored (cold start).\n\n"
      "`collect_iterates` (default false) opts into the per-iteration convergence\n"
      "trace, returned under the `iterates` key.");
}

void register_solve_qp_batch(Module& module) {
  module.function<&solve_qp_batch>(
      "solve_qp_batch(probs, tol=None, max_iter=None, warm_starts=None)",
      "Solve a batch of convex QPs in parallel across instances. Returns a list of\n"
      "result dicts in input order. Releases the GIL for the solve.\n\n"
      "`warm_starts` (optional) is a list of warm-start mappings, one per problem and\n"
      "of the same length as `probs`, for example the previous batch's result dicts\n"
      "for a sequence of nearby batches. Each affects only its instance's iteration\n"
      "count; a per-instance mismatch is ignored.");
}

void register_solve_qp_multi_rhs(Module& module) {
  module.function<&solve_qp_multi_rhs>(
      "solve_qp_multi_rhs(base, cs, tol=None, max_iter=None)",
      "Solve one QP structure (`base`) against many linear objectives `cs` (a sequence\n"
      "of length-`n` vectors) in parallel. Returns a list of result dicts in order.");
}

}  // namespace tarsel::py
