#pragma once

#include <cstdint>
#include <vector>

#include "tarsel/convex/conic_model.h"
#include "tarsel/convex/result.h"

namespace tarsel::convex {

/// A point of the homogeneous self-dual embedding; it stands for (x, y, z, s)/τ. The plain loop
/// keeps τ = 1.
struct HsdeIterate {
  /// x = 0, y = 0, s = z = e and τ = κ = 1.
  explicit HsdeIterate(const ConicModel& model);

  /// this += alpha·step.
  void add(double alpha, const HsdeIterate& step);

  std::vector<double> x;
  std::vector<double> y;
  std::vector<double> z;
  std::vector<double> s;
  double tau = 1.0;
  double kappa = 1.0;
};

/// The start of the self-dual embedding: x = 0, y = 0, τ = κ = 1 and, over an orthant, s = ρ·e and
/// z = e/ρ, with ρ twice the median |h_i| of the rows whose h_i is neither 0 nor infinite, at most
/// 1 and no less than 1e-150; elsewhere, or where no such row exists, s = z = e. At x = 0 the
/// slacks meet the rows as s = h, and where the right-hand sides lie far below 1 (rows at unit norm
/// with small h) a start at e is that far off the central path and takes an iteration for each few
/// powers of two to come down. Every sᵢzᵢ is 1, as at e, so the start stays centred; right-hand
/// sides of about unit size keep it at or near e.
[[nodiscard]] HsdeIterate self_dual_start(const ConicModel& model);

/// A search direction has the blocks of an iterate.
using Direction = HsdeIterate;

/// (s + alpha_primal·Δs)ᵀ(z + alpha_dual·Δz).
[[nodiscard]] double complementarity_after(const HsdeIterate& iterate, double alpha_primal,
                                           double alpha_dual, const Direction& direction);

/// The iterate with each variable that a row of its own holds at its bound moved onto that bound:
/// the row's multiplier exceeds its slack, and x_j lies within `tol` of the bound in the units of
/// the row. An interior-point iterate keeps such a variable off its bound by about its residual,
/// and a row whose variables all sit at their bounds then misses by as much as its own terms,
/// however many more iterations are taken; a variable of a far larger cost than the others moves
/// the objective by more than `tol` of it. The caller's judge decides whether the point so moved
/// is optimal.
[[nodiscard]] HsdeIterate on_active_bounds(const ConicModel& model, HsdeIterate at, double tol);

/// The result that reports (x, y, z)/τ, undivided when τ is 0 or NaN, with zero bound multipliers.
[[nodiscard]] ConvexResult make_result(const ConvexProblem& problem, HsdeIterate iterate,
                                       ConvexStatus status, std::uint64_t iters,
                                       std::vector<ConvexIterRecord> history = {});

}  // namespace tarsel::convex
