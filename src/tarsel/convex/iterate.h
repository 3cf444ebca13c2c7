#pragma once

#include <cstdint>
#include <functional>
#include <optional>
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

/// The start of the self-dual embedding: x = 0, y = 0, τ = κ = 1 and s = z = e; but over an
/// orthant where every h_i > 0 lies below ½, s = ρ·e and z = e/ρ with ρ twice the largest such h_i
/// (no less than 1e-150). x = 0 meets those rows with the slacks s = h, and a start at e, far
/// above all of them (rows at unit norm with small h), lay that far off the central path and took
/// an iteration for each few powers of two to come down. Every sᵢzᵢ is 1, as at e, so the start
/// stays centred. A row with h_i ≤ 0 says nothing of the size of its slack.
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

/// The first point that `optimal` accepts, or nothing:
/// - `on_active_bounds`;
/// - that point with the other variables then moved by the shortest step after which the equality
///   rows, and the rows of more than one entry whose multiplier exceeds their slack or that x
///   meets within `tol` of their terms, hold in the least-squares sense. Moving a variable onto
///   its bound moves each row that it has a term in by that term, which an active row whose slack
///   is smaller does not absorb: a row whose other variables are free is then put back, and one
///   whose variables all sit at their bounds holds exactly;
/// - `at` itself;
/// - for a program of no objective, the first two points with multipliers of 0;
/// - where the held rows hold, the second point with its multipliers found afresh from the rows it
///   holds, and 0 for every other row. An interior-point iterate leaves the multipliers of inactive
///   rows at about its barrier, which the gap and the complementarity, held to the objective's
///   terms without a floor, see wherever those terms vanish at the optimum; and where rows pin
///   variables from both sides the multipliers of those rows can grow without bound along the
///   dual's optimal set, and their rounding then swamps the dual rows of the other variables and
///   the dual objective;
/// - unless every variable off its bounds has costs below `tol` of the copy's objective (see
///   `sees_no_cost_off_its_bounds`), the first three points and the last with the residual in
///   the dual of each variable of such costs taken up by the multiplier of its bound. Its dual row
///   asks for multipliers of the size of its cost, which the copy does not resolve.
[[nodiscard]] std::optional<HsdeIterate> optimal_end(
    const ConicModel& model, const HsdeIterate& at, double tol,
    const std::function<bool(const HsdeIterate&)>& optimal);

/// Whether some variables of `at` are not held at a bound by a row of their own (a row of one entry
/// whose multiplier exceeds its slack), and every entry of c and P of theirs lies below `tol` of
/// the copy's objective, whose largest entry is near 1: the costs that decide them are below what
/// the copy resolves, and the caller's judge alone sees them. Where every variable is held,
/// `optimal_end` has already put them on their bounds.
[[nodiscard]] bool sees_no_cost_off_its_bounds(const ConicModel& model, const HsdeIterate& at,
                                               double tol);

/// `at` with the multipliers of the rows whose slack exceeds them at 0: those that the point holds
/// keep theirs.
[[nodiscard]] HsdeIterate with_held_multipliers(HsdeIterate at);

/// The result that reports (x, y, z)/τ, undivided when τ is 0 or NaN, with zero bound multipliers.
[[nodiscard]] ConvexResult make_result(const ConvexProblem& problem, HsdeIterate iterate,
                                       ConvexStatus status, std::uint64_t iters,
                                       std::vector<ConvexIterRecord> history = {});

}  // namespace tarsel::convex
