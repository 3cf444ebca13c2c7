#pragma once

#include <memory>
#include <optional>

#include "tarsel/application/voziz_application.h"
#include "tarsel/linsol/orvex_config.h"
#include "tarsel/linsol/solver_backend_pool.h"

namespace tarsel {

/// The environment's configuration, overridden by the `orvex_` options that the user set.
[[nodiscard]] OrvexConfig orvex_config_from_options(const OptionsList& options);

/// Prepares `application` for a batch worker: new backends, none with threads of its own.
void fresh_backend_factory(VozizApplication& application);

/// The same, but every run borrows the calling thread's backend from `pool`; restorations do not.
void pooled_backend_factory(VozizApplication& application, std::shared_ptr<SolverBackendPool> pool);

/// Selects the warm-start initializer and, unless the user chose `mu_init`, starts from `mu`.
void set_warm_restart_options(VozizApplication& application, std::optional<double> mu);

}  // namespace tarsel
