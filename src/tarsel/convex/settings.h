#pragma once

#include <cstdint>

namespace tarsel::convex {

/// What a caller chooses about a convex solve.
struct ConvexSettings {
  double tol = 1e-8;
  std::uint64_t max_iter = 200;
  double step_fraction = 0.95;  ///< The share of the way to the cone's boundary that a step covers.
  double static_reg = 1e-10;    ///< The δ that makes the KKT matrix quasi-definite.
  double infeas_tol = 1e-7;     ///< The relative margin of an infeasibility certificate.
  bool homogeneous = true;      ///< The self-dual loop rather than the plain one.
  bool collect_iterates = false;  ///< Keep one record per iteration.
  bool equilibrate = true;        ///< QPs only; see `solve_qp_with_crossover`.
  bool crossover = false;         ///< Polish the solution of a linear program to a vertex.
  /// The self-dual loop over an orthant stops where its copy's own measures hold and the caller's
  /// judge does not, with the multipliers of the rows that its point does not hold at 0, and says
  /// so in `ConvexResult::stopped_unjudged`: its status is then `IterationLimit`.
  bool stop_unjudged = false;
};

/// Whether the factorizations of a solve may use threads of their own.
enum class BackendPolicy {
  Default,  ///< As the environment says.
  Serial,   ///< Never: for solves that already run side by side.
};

}  // namespace tarsel::convex
