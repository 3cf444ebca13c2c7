#pragma once

#include <span>
#include <vector>

#include "tarsel/qp/kkt_solver.h"
#include "tarsel/qp/problem.h"
#include "tarsel/qp/working_set.h"

namespace tarsel::qp {

/// A KKT matrix that follows the working set without being factored again.
///
/// The matrix K_max has order 2n + m: constraint k owns row n + k, which holds its gradient if it
/// is active and a unit diagonal if not. Changing between the two is a symmetric update of rank
/// two, so K = K₀ + Σ Uᵢ·Wᵢᵀ, and the Woodbury identity solves with the factor of K₀ and the small
/// matrix C = I + Wᵀ·K₀⁻¹·U.
class SchurKkt {
 public:
  /// Nobody else may factor with `solver` between a `refactor` and the uses that follow it.
  SchurKkt(QpKktSolver& solver, const ActiveSetQpProblem& problem)
      : solver_(solver), problem_(problem) {}

  /// Factors K_max for `working_set`, with inertia control, and forgets all updates.
  OrQpError<void> refactor(const WorkingSet& working_set, const ActiveSetQpOptions& options);

  /// Makes constraint k active or inactive; it must have been the other.
  OrQpError<void> toggle(Index k, bool activate);

  /// Overwrites `rhs` with K⁻¹·rhs.
  OrQpError<void> solve(std::span<double> rhs);

  [[nodiscard]] Index dim() const { return 2 * problem_.n + problem_.m; }
  /// Whether inertia control has shifted H.
  [[nodiscard]] bool shifted() const { return shifted_; }
  /// The order of C.
  [[nodiscard]] Index border() const { return static_cast<Index>(C_.size()); }

 private:
  using Vectors = std::vector<std::vector<double>>;

  void extend_border(std::vector<double> w, std::vector<double> z);
  OrQpError<void> apply_woodbury(std::span<double> rhs);
  /// y ← y − K·x.
  void subtract_product(std::span<const double> x, std::span<double> y) const;

  QpKktSolver& solver_;
  const ActiveSetQpProblem& problem_;
  KktTriplet K0_;  ///< As factored, with its shift.
  bool shifted_ = false;
  Vectors W_;
  Vectors Z_;  ///< K₀⁻¹·U.
  Vectors C_;  ///< By rows.
};

}  // namespace tarsel::qp
