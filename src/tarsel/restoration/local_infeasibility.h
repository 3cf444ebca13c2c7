#pragma once

#include "tarsel/common/status.h"

namespace tarsel {

/// How a restoration run has ended.
struct InnerRunEnd {
  SolverReturn status;
  int iter;            ///< Its last iteration number, which continues the outer numbering.
  int own_iterations;  ///< The steps that it has taken itself.
  double inner_kkt_err;
  double orig_inf_pr;  ///< The violation of the original constraints that is left.
  double outer_tol;
  bool square;  ///< The original problem has as many equalities as variables.
};

/// Whether the run has converged or stalled at a point that is clearly infeasible.
[[nodiscard]] bool is_locally_infeasible(const InnerRunEnd& end);

}  // namespace tarsel
