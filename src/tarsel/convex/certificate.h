#pragma once

#include <optional>

#include "tarsel/convex/residuals.h"
#include "tarsel/convex/result.h"

namespace tarsel::convex {

/// `PrimalInfeasible` when the iterate's (y, z) proves it, else `DualInfeasible` when its x proves
/// that, else nothing. `residuals` belong to the iterate. The strict inequality of a certificate
/// must hold, and its cone membership may fail, by `infeas_tol` times its size.
[[nodiscard]] std::optional<ConvexStatus> check_infeasibility(const CompositeCone& cone,
                                                              const HsdeIterate& iterate,
                                                              const Residuals& residuals,
                                                              double infeas_tol);

}  // namespace tarsel::convex
