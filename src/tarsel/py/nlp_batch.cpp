/*
 * Solves many independent problems in one call, for .nl models and for problems defined by Python
 * callbacks. Each entry point converts its arguments while it holds the interpreter lock,
 * recording a shape, the options and a problem factory for each instance. `run_batch` then
 * attaches the warm starts, releases the lock for the solves and takes it back to build the `(x,
 * info)` pairs. Shapes, instances, warm starts and outcomes are matched by index, so their order
 * must not change on the way.
 */
#include <memory>

#include "base/extrema.h"
#include "tarsel/application/solver_setup.h"
#include "tarsel/batch/batch.h"
#include "tarsel/py/batch_arguments.h"
#include "tarsel/py/binding/interpreter_lock.h"
#include "tarsel/py/binding/module.h"
#include "tarsel/py/nl_problem.h"
#include "tarsel/py/problem.h"
#include "tarsel/py/registration.h"
#include "tarsel/py/result_dict.h"
#include "tarsel/py/vector_argument.h"
#include "tarsel/sensitivity/active_set_flags.h"

namespace tarsel::py {
namespace {

/// The options of an instance. A rejected setting raises RuntimeError, with `context` in front.
std::shared_ptr<const OptionsList> checked_options(OptionOverlay overlay,
                                                   std::string_view context) {
  // The quiet default is added after the caller's settings have been collected, so that it can
  // give way to a `print_level` among them.
  overlay.quiet_by_default();
  auto options = std::make_shared<OptionsList>();
  if (const auto applied = apply_option_overlay(*options, overlay); !applied) {
    raise_runtime_error("{}{}", context, applied.error());
  }
  return options;
}

// Without sharing, only the parallel flag is set and no backend is configured. With sharing, the
// backend configuration is derived from the batch-wide options alone, since one solver serves
// instances whose own settings may differ.
BatchSettings batch_settings(const OptionOverlay& overlay, bool parallel, bool share_structure) {
  if (!share_structure) return {.parallel = parallel};
  OptionsList options;
  // A rejected setting is reported with the options of the instances.
  std::ignore = apply_option_overlay(options, overlay);
  return {.parallel = parallel, .shared_backend = orvex_config_from_options(options)};
}

/// `info` is empty, or holds the entries of another instance, which are all replaced.
SolveResult batch_info_dict(InstanceOutcome outcome, const InstanceShape& shape, Dict info) {
  // An instance may end without a captured solution. It still gets a result, built from its own n
  // and m with NaN for the numbers, so one failure does not shorten the list or shift the later
  // entries.
  const bool has_solution = outcome.captured.has_value();
  const CapturedSolution solution =
      has_solution ? std::move(*outcome.captured) : CapturedSolution(shape.n, shape.m, base::kNaN);
  const std::vector<bool> no_equalities;
  // These calls run whether or not there is a solution, and they have to write the same keys in
  // both cases. A key left out would keep the value of the instance whose dict was copied.
  add_status(info, outcome.status);
  add_statistics(info, outcome.statistics);
  add_final_values(info, solution);
  add_active_set(info, solution, has_solution ? shape.is_equality : no_equalities);
  return {to_python(solution.x), std::move(info)};
}

/// `warms` is empty, or has one iterate for each instance.
std::vector<SolveResult> run_batch(std::vector<BatchInstance> instances,
                                   std::vector<WarmIterate> warms,
                                   std::span<const InstanceShape> shapes,
                                   const BatchSettings& settings) {
  // The bound is the size of `warms`, so an empty list leaves every instance without a warm start.
  // One iterate too many would index past the instances.
  for (std::size_t i = 0; i < warms.size(); ++i) instances[i].warm = std::move(warms[i]);
  // The lock is released only around the solves. Creating the dicts and arrays below needs it
  // again, so that work waits until the whole batch has finished.
  std::vector<InstanceOutcome> outcomes =
      without_lock([&] { return solve_batch(std::move(instances), settings); });
  std::vector<SolveResult> results;
  results.reserve(outcomes.size());
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    // A copy has its keys in place, whereas a new dict would grow twice.
    Dict info = results.empty() ? Dict() : results.back().second.copy();
    results.push_back(batch_info_dict(std::move(outcomes[i]), shapes[i], std::move(info)));
  }
  return results;
}

std::vector<SolveResult> solve_nlp_batch(const std::vector<Instance<PyNlProblem>>& problems,
                                         const std::optional<Dict>& options, bool parallel,
                                         const Object& warms, bool share_structure) {
  // The options are converted and checked once, before the loop, and all instances share the one
  // read-only list. A rejected setting therefore raises even when `problems` is empty.
  const OptionOverlay overlay = options_from_dict(options);
  const auto shared_options = checked_options(overlay, "");
  std::vector<InstanceShape> shapes;
  std::vector<BatchInstance> instances;
  shapes.reserve(problems.size());
  instances.reserve(problems.size());
  for (const auto& instance : problems) {
    const Shared<PyNlProblem> problem(instance);
    const nl::NlModel& model = problem->model();
    // The shape outlives the model's use here: `read_warms` receives it for the iterates, and the
    // result step needs its equality flags.
    shapes.push_back({model.file().n, model.file().m, equality_flags(model.g_l(), model.g_u())});
    // A worker may copy the model: only this thread can use it, and `problems` keeps it alive.
    instances.push_back(
        {[&model] { return std::make_shared<nl::NlModel>(model); }, shared_options});
  }
  return run_batch(std::move(instances), read_warms(warms, shapes), shapes,
                   batch_settings(overlay, parallel, share_structure));
}

std::vector<SolveResult> solve_problem_batch(const std::vector<Instance<PyProblem>>& problems,
                                             const std::vector<Object>& x0s,
                                             const std::optional<Dict>& options, bool parallel,
                                             const Object& warms, bool share_structure) {
  // Starting points are paired with problems by index, so the counts must agree before anything
  // indexes `x0s`. With 3 problems and 2 points the call raises and solves nothing.
  if (x0s.size() != problems.size()) {
    raise_value_error("solve_problem_batch: got {} problems but {} starting points",
                      problems.size(), x0s.size());
  }
  const OptionOverlay overlay = options_from_dict(options);
  std::vector<InstanceShape> shapes;
  for (const auto& instance : problems) {
    const Shared<PyProblem> problem(instance);
    const UserBounds& bounds = *problem->definition().bounds;
    shapes.push_back({static_cast<std::size_t>(problem->n()),
                      static_cast<std::size_t>(problem->m()),
                      equality_flags(bounds.cl, bounds.cu)});
  }
  // Reading the iterates needs every shape, so it follows the first loop. It also precedes the
  // option checks, so an error in `warms` is reported first.
  std::vector<WarmIterate> iterates = read_warms(warms, shapes);

  std::vector<BatchInstance> instances(problems.size());
  for (std::size_t i = 0; i < problems.size(); ++i) {
    // A copy is merged, so the problem's stored options are not changed by the batch. The
    // batch-wide settings are appended after the problem's own.
    OptionOverlay merged = Shared<PyProblem>(problems[i])->options();
    merged.append(overlay);
    // The context names the instance by its zero-based index: a bad setting in the third problem
    // is reported behind "problem 2: ".
    instances[i].options = checked_options(std::move(merged), base::format("problem {}: ", i));
  }
  for (std::size_t i = 0; i < problems.size(); ++i) {
    // Converting the point can run Python code, for example when it is a custom iterable. It is
    // finished before the `Shared` handle to the problem is taken on the next line.
    UserStart start{read_f64_vector(x0s[i], shapes[i].n, base::format("x0s[{}]", i))};
    const Shared<PyProblem> problem(problems[i]);
    auto bridge = std::make_shared<PyTnlpBridge>(problem->definition(), std::move(start));
    // The bridge is built here, under the lock, and the factory returns this same object at each
    // call. The factory for .nl models differs in that it makes a new copy each time.
    instances[i].make_problem = [bridge = std::move(bridge)] { return bridge; };
  }
  // Callbacks need the interpreter lock from worker threads. While the interpreter is exiting, the
  // batch falls back to one solve after another.
  const bool workers_can_call_back = !interpreter_is_exiting();
  return run_batch(std::move(instances), std::move(iterates), shapes,
                   batch_settings(overlay, parallel && workers_can_call_back, share_structure));
}

}  // namespace

// The signature string lists the parameters in the order of the C++ function and supplies the
// defaults, so the two must be changed together.
void register_solve_nlp_batch(Module& module) {
  module.function<&solve_nlp_batch>(
      "solve_nlp_batch(problems, options=None, parallel=True, warms=None, share_structure=False)",
      "Solve independent `NlProblem`s and return one `(x, info)` for each, in input order.\n\n"
      "Each has an application of its own. They run concurrently, with the interpreter lock\n"
      "released and serial factorizations, or one after another with `parallel=False`.\n"
      "`options` takes the names and values of `Problem.add_option`; `print_level` is 0 unless\n"
      "given. `warms` takes the results of a previous batch, starts from their points and\n"
      "multipliers, and forces `warm_start_init_point` to \"yes\".\n\n"
      "`share_structure=True` keeps one linear solver per worker, so that ordering and\n"
      "supernode analysis happen once per worker. That is always correct, but pays only when\n"
      "the instances share their KKT sparsity. The results are then within solver tolerance of\n"
      "fresh solves, not bit-identical to them.");
}

void register_solve_problem_batch(Module& module) {
  module.function<&solve_problem_batch>(
      "solve_problem_batch(problems, x0s, options=None, parallel=True, warms=None, "
      "share_structure=False)",
      "Solve independent `Problem`s from the points `x0s`, as `solve_nlp_batch` solves models.\n\n"
      "Every callback takes the interpreter lock again, so only the solver's own work runs in\n"
      "parallel, and the gain vanishes when the callbacks dominate. Each instance applies its\n"
      "own `add_option` settings (after the limited-memory default when it has no Hessian),\n"
      "then `options`, then the quiet `print_level` default. `warms` overrides `x0s`. Shared\n"
      "linear solvers take their configuration from `options` alone.");
}

}  // namespace tarsel::py
