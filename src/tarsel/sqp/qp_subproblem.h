#pragma once

#include <span>
#include <vector>

#include "tarsel/qp/problem.h"
#include "tarsel/sqp/nlp_view.h"

namespace tarsel::sqp {

/// The model of an NLP around a point, for the step d:
///
///     minimise ½dᵀHd + ∇fᵀd   subject to   c_l ≤ c + J·d ≤ c_u,   x_l ≤ x + d ≤ x_u.
///
/// It refers to the derivatives and the Hessian that it is given.
class QpSubproblem {
 public:
  QpSubproblem(const SqpNlpView& nlp, const Point& point, const Derivatives& derivatives,
               const SymTMatrix& hessian, qp::HessianInertia inertia);
  QpSubproblem(const QpSubproblem&) = delete;
  QpSubproblem& operator=(const QpSubproblem&) = delete;

  [[nodiscard]] const qp::ActiveSetQpProblem& problem() const { return problem_; }

 private:
  /// Bounds on the change of some values.
  struct ShiftedBounds {
    ShiftedBounds(std::span<const qp::Range> ranges, std::span<const double> values);

    std::vector<double> lower;
    std::vector<double> upper;
  };

  ShiftedBounds rows_;
  ShiftedBounds variables_;
  qp::ActiveSetQpProblem problem_;
};

}  // namespace tarsel::sqp
