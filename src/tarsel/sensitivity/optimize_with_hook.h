#pragma once

#include <memory>
#include <utility>

#include "base/scope_exit.h"
#include "tarsel/application/voziz_application.h"

namespace tarsel {

/// `optimize_tnlp` with a convergence hook for this one call, which may therefore refer to local
/// variables. A successful fallback calls it a second time, and that run replaces the first.
inline ApplicationStatus optimize_with_hook(VozizApplication& application,
                                            const std::shared_ptr<TNLP>& problem,
                                            ConvergenceHook hook) {
  application.convergence_hook = std::move(hook);
  const base::ScopeExit remove_hook([&] { application.convergence_hook = nullptr; });
  return optimize_tnlp(application, problem);
}

}  // namespace tarsel
