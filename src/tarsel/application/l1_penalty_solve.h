#pragma once

#include <memory>
#include <optional>

#include "tarsel/application/solve_result.h"

namespace tarsel {

/// Solves the problem with its equalities made elastic at the price ρ·Σ(p + q), raising ρ until
/// the slacks p and q vanish. Nothing if there is no equality or the problem cannot be wrapped.
///
/// The solution is that of `problem`; the statistics and the run are those of the last pass over
/// the elastic problem.
[[nodiscard]] std::optional<SolveResult> l1_penalty_solve(VozizApplication& application,
                                                          const std::shared_ptr<TNLP>& problem);

}  // namespace tarsel
