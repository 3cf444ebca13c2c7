/*
 * Builds the QP whose solution is the next SQP step, by restating the bounds on x and c as bounds
 * on their change and combining them with the derivatives and the Hessian.
 */
#include "tarsel/sqp/qp_subproblem.h"

#include <cstddef>

namespace tarsel::sqp {

// A value of 3 in the range [1, 5] may change by −2 to 2. A side without a bound gets
// ±kAbsentBound, not a shifted infinity.
QpSubproblem::ShiftedBounds::ShiftedBounds(std::span<const qp::Range> ranges,
                                           std::span<const double> values)
    : lower(ranges.size(), -qp::kAbsentBound), upper(ranges.size(), qp::kAbsentBound) {
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    if (ranges[i].has_lower()) lower[i] = ranges[i].lower - values[i];
    if (ranges[i].has_upper()) upper[i] = ranges[i].upper - values[i];
  }
}

// The shifted bounds are declared before `problem_`, and so are ready when it is initialised from
// them.
QpSubproblem::QpSubproblem(const SqpNlpView& nlp, const Point& point,
                           const Derivatives& derivatives, const SymTMatrix& hessian,
                           qp::HessianInertia inertia)
    : rows_(nlp.constraint_bounds(), point.c),
      variables_(nlp.variable_bounds(), point.x),
      problem_{.n = nlp.n(),
               .m = nlp.m(),
               .H = hessian,
               .g = derivatives.gradient,
               .A = *derivatives.jacobian,
               .bl = rows_.lower,
               .bu = rows_.upper,
               .xl = variables_.lower,
               .xu = variables_.upper,
               .hessian_inertia = inertia} {}

}  // namespace tarsel::sqp
