#pragma once

#include <memory>

#include "tarsel/application/solve_result.h"

namespace tarsel {

/// One interior-point solve from the problem's starting point. Restorations run with
/// `restoration_options` if there are any, and otherwise with the options of the solve.
[[nodiscard]] SolveResult standard_solve(VozizApplication& application,
                                         const std::shared_ptr<TNLP>& problem,
                                         const AlgorithmOptions* restoration_options = nullptr);

}  // namespace tarsel
