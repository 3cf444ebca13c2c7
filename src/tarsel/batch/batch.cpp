/*
 * Runs a batch of solves, in order or through a parallel loop, and collects one outcome per
 * instance. Each task configures its own application, builds and wraps the problem, solves it and
 * writes the outcome slot of its own index, so results need no lock. Exceptions that derive from
 * std::exception become a status within the task.
 */
#include "tarsel/batch/batch.h"

#include <exception>
#include <new>

#include "base/thread_pool.h"
#include "tarsel/application/solver_setup.h"
#include "tarsel/application/voziz_application.h"

namespace tarsel {
namespace {

/// What the instances of a batch have in common.
struct WorkerContext {
  bool parallel;
  std::shared_ptr<SolverBackendPool> pool;
};

// Must run before `wrapped`, which moves the warm iterate, with its barrier parameter, out of the
// instance.
void prepare_worker(VozizApplication& application, const BatchInstance& instance,
                    const WorkerContext& context) {
  application.options = *instance.options;
  // A pool takes precedence over the parallel flag.
  if (context.pool) {
    pooled_backend_factory(application, context.pool);
  } else if (context.parallel) {
    fresh_backend_factory(application);
  }
  if (instance.warm) set_warm_restart_options(application, instance.warm->mu);
}

std::shared_ptr<CapturingTnlp> wrapped(BatchInstance instance) {
  if (!instance.warm) return std::make_shared<CapturingTnlp>(instance.make_problem());
  return std::make_shared<WarmStartTnlp>(std::move(*instance.warm), instance.make_problem());
}

InstanceOutcome solve_instance(BatchInstance instance, const WorkerContext& context) {
  try {
    VozizApplication application;
    prepare_worker(application, instance, context);
    const std::shared_ptr<CapturingTnlp> problem = wrapped(std::move(instance));
    const ApplicationStatus status = optimize_tnlp(application, problem);
    return {std::move(application.statistics), problem->take_captured(), status};
  } catch (const std::bad_alloc&) {
    // This handler comes first because std::bad_alloc derives from std::exception. Statistics and
    // solution keep their defaults here.
    return {.status = ApplicationStatus::InsufficientMemory};
  } catch (const std::exception&) {
    return {.status = ApplicationStatus::InternalError};
  }
}

}  // namespace

std::vector<InstanceOutcome> solve_batch(std::vector<BatchInstance> instances,
                                         const BatchSettings& settings) {
  WorkerContext context{.parallel = settings.parallel};
  if (settings.shared_backend) {
    context.pool = std::make_shared<SolverBackendPool>(*settings.shared_backend);
  }
  // Sized up front, so that tasks write distinct elements and nothing reallocates under them.
  std::vector<InstanceOutcome> outcomes(instances.size());
  const auto solve = [&](std::size_t i) {
    outcomes[i] = solve_instance(std::move(instances[i]), context);
  };
  if (settings.parallel) {
    base::parallel_for(instances.size(), solve);
  } else {
    for (std::size_t i = 0; i < instances.size(); ++i) solve(i);
  }
  return outcomes;
}

}  // namespace tarsel
