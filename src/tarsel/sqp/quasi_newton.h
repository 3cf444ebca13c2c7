#pragma once

#include <deque>
#include <memory>
#include <vector>

#include "tarsel/linalg/triplet.h"

namespace tarsel::sqp {

/// A step s and the change y of the Lagrangian's gradient along it, at fixed multipliers.
struct CurvaturePair {
  std::vector<double> s;
  std::vector<double> y;
};

/// A dense positive definite approximation B of the Lagrangian's Hessian, at first the identity.
/// Its lower triangle is stored row by row.
class QuasiNewton {
 public:
  virtual ~QuasiNewton() = default;

  /// Whether the triangle of order n can be indexed.
  [[nodiscard]] static bool can_hold(Index n);

  virtual void update(CurvaturePair pair) = 0;

  [[nodiscard]] const SymTMatrix& matrix() const { return B_; }

 protected:
  explicit QuasiNewton(Index n);

  void reset_to_identity_times(double gamma);

  /// The BFGS update with Powell's damping: y is blended with B·s until sᵀy ≥ sᵀBs/5. A pair
  /// without usable curvature changes nothing.
  void apply_damped_update(const CurvaturePair& pair);

 private:
  SymTMatrix B_;
};

/// Accumulates every pair.
class DampedBfgs final : public QuasiNewton {
 public:
  explicit DampedBfgs(Index n) : QuasiNewton(n) {}

  void update(CurvaturePair pair) override { apply_damped_update(pair); }
};

/// Rebuilds B from a scaled identity and the latest `max_history` pairs.
class LBfgs final : public QuasiNewton {
 public:
  LBfgs(Index n, Index max_history) : QuasiNewton(n), max_history_(max_history) {}

  void update(CurvaturePair pair) override;

 private:
  Index max_history_;
  std::deque<CurvaturePair> pairs_;  ///< Oldest first.
};

}  // namespace tarsel::sqp
