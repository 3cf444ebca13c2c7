#pragma once

#include <optional>
#include <vector>

#include "tarsel/convex/kkt_setup.h"

namespace tarsel::convex {

/// A run on the homogeneous self-dual embedding of a conic program: the iterate and the Newton
/// directions at it. The symmetric and the non-symmetric loop steer it, each by its own rules.
///
/// τ and κ have no rows in the KKT matrix. A direction is the solution for its own right-hand side
/// plus Δτ times the constant solution, that for (−c, b, h), and one scalar equation gives Δτ.
///
/// An iteration calls `measure`, `update_scaling`, factors `kkt()`, calls `solve_constant`, then
/// asks for directions and ends with `take_step`.
class Embedding {
 public:
  enum class Refinement { None, Iterative };

  Embedding(const ConicModel& model, const ConvexSettings& settings, KktSetup kkt,
            Refinement refinement);

  [[nodiscard]] const HsdeIterate& iterate() const { return iterate_; }
  [[nodiscard]] const Residuals& residuals() const { return residuals_; }
  [[nodiscard]] KktSetup& kkt() { return kkt_; }

  /// (sᵀz + τκ)/(ν + 1).
  [[nodiscard]] double mu() const { return mu_; }

  /// Updates the residuals and μ; false when they are not finite.
  [[nodiscard]] bool measure();

  [[nodiscard]] std::optional<ConvexStatus> certificate() const;

  /// False when the cone has no scaling at the iterate.
  [[nodiscard]] bool update_scaling();

  /// Writes the scaling into the KKT matrix.
  void set_cone_blocks(double delta_cone);

  /// Returns the relative residual, 0 without refinement, or nothing when the solve fails.
  [[nodiscard]] std::optional<double> solve_constant();

  /// Computes the affine direction and returns Mehrotra's centering weight (μ_affine/μ)³.
  [[nodiscard]] std::optional<double> predict();

  /// The direction that removes the residuals and aims at complementarity `target`.
  [[nodiscard]] bool centering_direction(double target, Direction& direction);

  /// The same, corrected for the second-order error of the affine direction.
  [[nodiscard]] bool combined_direction(double target, Direction& direction);

  /// The direction that leaves the residuals alone and has Δs + H·Δz = −w and τ·Δκ + κ·Δτ =
  /// −d_kappa.
  [[nodiscard]] bool complementarity_direction(ConstSlice w, double d_kappa, Direction& direction);

  /// The length, at most 1, that keeps s, z, τ and κ interior.
  [[nodiscard]] double step_length(const Direction& direction) const;

  void take_step(double alpha, const Direction& direction) { iterate_.add(alpha, direction); }

 private:
  /// Solves for `rhs_` and splits the solution into `direction`.
  [[nodiscard]] std::optional<double> solve(Direction& direction);

  /// Solves for `rhs_` and adds the parts that follow from Δτ. A full step removes the fraction
  /// `reduction` of the residuals.
  [[nodiscard]] bool complete(ConstSlice w, double d_kappa, double reduction, Direction& direction);

  void recover_coupled_ds(double reduction, Direction& direction) const;

  /// The change of r_τ along the x, y and z of a direction.
  [[nodiscard]] double gap_slope(const Direction& direction) const;

  [[nodiscard]] double mu_after(double alpha, const Direction& direction) const;

  const ConicModel& model_;
  const ConvexSettings& settings_;
  KktSetup kkt_;
  Refinement refinement_;
  ConeScaling scaling_;
  HsdeIterate iterate_;
  Residuals residuals_;
  double mu_ = 0.0;
  Direction constant_;
  double tau_pivot_ = 0.0;  ///< The coefficient of Δτ in its equation.
  Direction affine_;
  std::vector<double> w_;
  std::vector<double> rhs_;
};

/// An error below this multiple of `tol` counts as close to a solution.
inline constexpr double kNearlyOptimal = 1000.0;

/// Certificates are looked for once τ is below this multiple of κ.
inline constexpr double kSmallTau = 0.01;

/// The status of a run that breaks down at an iterate with this error.
[[nodiscard]] inline ConvexStatus breakdown_status(double error, double tol) {
  return error < kNearlyOptimal * tol ? ConvexStatus::OptimalInaccurate
                                      : ConvexStatus::NumericalFailure;
}

}  // namespace tarsel::convex
