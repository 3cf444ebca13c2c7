/*
 * Narrows the interval around a minimizer by comparing two inner points and dropping the part
 * beyond the worse one, at the cost of one new evaluation per step. The loop ends when the
 * interval is narrow, the values are flat or the steps run out. Flat values lead to a comparison
 * of all four points; otherwise the better inner point competes with at most one end.
 */
#include "tarsel/algorithm/mu/golden_section.h"

#include <initializer_list>

#include "base/extrema.h"

namespace tarsel {
namespace {

// The shares add up to 1 and the left is the square of the right, which lets an inner point be
// reused. On [0, 1], dropping the part below 0.382 leaves 0.618 at share 0.382 of the new
// interval.
constexpr double kLeftSection = 0.3819660112501051;   // (3 − √5)/2
constexpr double kRightSection = 0.6180339887498949;  // (√5 − 1)/2

/// An interval with its two golden-section points. An end is evaluated only when it must be.
class Bracket {
 public:
  // The inner points are evaluated during construction, so q_, lower_ and upper_ must stay
  // declared before them.
  Bracket(base::FunctionRef<double(double)> q, SectionPoint lower, SectionPoint upper)
      : q_(q),
        lower_(lower),
        upper_(upper),
        left_(section(kLeftSection)),
        right_(section(kRightSection)) {}

  [[nodiscard]] bool is_narrow(double tolerance) const {
    // The negated comparison makes a NaN width end the search as well.
    return !(upper_.sigma - lower_.sigma >= tolerance * upper_.sigma);
  }

  /// Whether the values give nothing to go by, or all four are known and close to each other.
  [[nodiscard]] bool is_flat(double tolerance) const {
    double largest = base::kNaN;
    double smallest = base::kNaN;
    for (const SectionPoint& point : {lower_, upper_, left_, right_}) {
      // Unknown ends enter as NaN and are thereby ignored.
      largest = base::max_ignoring_nan(largest, point.value.value_or(base::kNaN));
      smallest = base::min_ignoring_nan(smallest, point.value.value_or(base::kNaN));
    }
    if (!(largest > 0.0)) return true;
    // At a tolerance of 0, finite values never count as close, so only the test above can report
    // flatness.
    return lower_.value && upper_.value && !(1.0 - smallest / largest >= tolerance);
  }

  void shrink() {
    if (*left_.value > *right_.value) {
      lower_ = left_;
      lower_moved_ = true;
      left_ = right_;
      right_ = section(kRightSection);
    } else {
      // Equal values also land here, which favors the smaller σ.
      upper_ = right_;
      upper_moved_ = true;
      right_ = left_;
      left_ = section(kLeftSection);
    }
  }

  /// The better inner point, unless an end that the search has been heading for is better still.
  double best_after_shrinking() {
    const SectionPoint& inner = *left_.value < *right_.value ? left_ : right_;
    // An end that has moved is a former inner point that already lost a comparison, so only an
    // original end needs evaluating.
    if (upper_moved_ && lower_moved_) return inner.sigma;
    SectionPoint& end = upper_moved_ ? lower_ : upper_;
    return value_at(end) < *inner.value ? end.sigma : inner.sigma;
  }

  double best_of_all() {
    SectionPoint* best = &lower_;
    for (SectionPoint* point : {&lower_, &upper_, &left_, &right_}) {
      if (value_at(*point) < value_at(*best)) best = point;
    }
    return best->sigma;
  }

 private:
  [[nodiscard]] SectionPoint section(double share) const {
    const double sigma = lower_.sigma + share * (upper_.sigma - lower_.sigma);
    return {.sigma = sigma, .value = q_(sigma)};
  }

  double value_at(SectionPoint& point) const {
    // Storing the value ensures that a point is evaluated at most once.
    if (!point.value) point.value = q_(point.sigma);
    return *point.value;
  }

  base::FunctionRef<double(double)> q_;
  SectionPoint lower_;
  SectionPoint upper_;
  SectionPoint left_;
  SectionPoint right_;
  bool lower_moved_ = false;
  bool upper_moved_ = false;
};

}  // namespace

double golden_section_search(base::FunctionRef<double(double)> q, SectionPoint lower,
                             SectionPoint upper, const GoldenSectionSettings& settings) {
  Bracket bracket(q, lower, upper);
  for (int step = 0; !bracket.is_narrow(settings.section_sigma_tol); ++step) {
    if (bracket.is_flat(settings.section_qf_tol)) return bracket.best_of_all();
    // Tested after flatness, so the last interval is still checked. Eight steps shrink the width
    // to about 2% of the original.
    if (step >= settings.max_section_steps) break;
    bracket.shrink();
  }
  return bracket.best_after_shrinking();
}

}  // namespace tarsel
