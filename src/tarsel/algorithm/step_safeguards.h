#pragma once

#include "tarsel/linalg/vector.h"

namespace tarsel {

class VozizCalculatedQuantities;
struct IteratesVector;
struct VozizData;

/// Whether no entry v of x or s would change by more than `tolerance`·(1 + |v|).
[[nodiscard]] bool is_tiny_step(const IteratesVector& curr, const IteratesVector& delta,
                                double tolerance);

/// Moves, for the rest of the solve, those bounds that the trial point is too close to for its
/// slacks to be trusted.
void slack_move(const VozizData& data, const VozizCalculatedQuantities& cq);

/// A copy of `multipliers` with each entry zᵢ that has a slack sᵢ brought into
/// [μ/(κ·sᵢ), κ·μ/sᵢ]; a slack of 0 or NaN counts as the smallest normal number. Entries beyond the
/// end of `slacks` are copied unchanged.
[[nodiscard]] SharedVector clamp_against_slack(const Vector& multipliers, const Vector& slacks,
                                               double mu, double kappa);

/// Brings each bound multiplier of the current iterate into [μ/(κ·slack), κ·μ/slack], so that the
/// primal-dual Hessian cannot stray arbitrarily far from that of the barrier function.
void correct_bound_multipliers(VozizData& data, const VozizCalculatedQuantities& cq,
                               double kappa_sigma);

}  // namespace tarsel
