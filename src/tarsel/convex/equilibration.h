#pragma once

#include <vector>

#include "tarsel/convex/problem.h"
#include "tarsel/convex/result.h"

namespace tarsel::convex {

/// Ruiz equilibration of a QP: x = D·x̃, the rows of A and G are multiplied by E and F, and the
/// objective of a linear program by σ. Cones other than the orthant do not survive it.
class Equilibration {
 public:
  /// `problem` must outlive this object.
  explicit Equilibration(const ConvexProblem& problem);

  [[nodiscard]] const ConvexProblem& scaled_problem() const { return scaled_; }

  /// Vectors that are too long are cut to the problem's sizes.
  [[nodiscard]] ConvexWarmStart scale_warm_start(ConvexWarmStart warm) const;

  /// In the iteration records only the objective returns to the caller's units.
  [[nodiscard]] ConvexResult unscale_result(ConvexResult result) const;

 private:
  void ruiz_pass();
  void scale_data();
  void scale_cost();

  const ConvexProblem& problem_;
  ConvexProblem scaled_;
  std::vector<double> d_;
  std::vector<double> e_eq_;
  std::vector<double> e_ineq_;
  double cost_scale_ = 1.0;
};

}  // namespace tarsel::convex
