#pragma once

#include <memory>

#include "tarsel/application/voziz_application.h"

namespace tarsel {

/// Solves `problem` by active-set SQP, which neither relaxes bounds nor scales beyond
/// `obj_scaling_factor`, prints nothing and calls no intermediate callback. A run that fails inside
/// a subproblem is an `InternalError` and reports no solution; `TARSEL_DBG_SQP` logs its cause.
ApplicationStatus optimize_sqp(VozizApplication& application, const std::shared_ptr<TNLP>& problem);

}  // namespace tarsel
