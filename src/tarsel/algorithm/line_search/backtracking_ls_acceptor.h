#pragma once

#include <optional>

#include "tarsel/algorithm/line_search/filter.h"

namespace tarsel {

class VozizCalculatedQuantities;
struct IteratesVector;

/// The point that trial points are compared with.
struct LineSearchReference {
  Measures point;
  double grad_phi_d;  ///< ∇φᵀΔ, the slope of the barrier objective along the direction.
};

/// Tells the line search which trial points are good enough.
class BacktrackingLSAcceptor {
 public:
  virtual ~BacktrackingLSAcceptor() = default;

  /// Forgets the history, as is needed when μ and with it φ has changed.
  virtual void reset() = 0;

  /// Announces a search from the current iterate along `delta`.
  virtual void init_this_line_search(const VozizCalculatedQuantities& /*cq*/,
                                     const IteratesVector& /*delta*/) {}

  /// The step length below which no acceptable point is expected.
  [[nodiscard]] virtual double calculate_alpha_min(const LineSearchReference& reference) = 0;

  /// True if the finite `trial` point, reached with step length `alpha`, is acceptable.
  [[nodiscard]] virtual bool check_trial_point(double alpha, const LineSearchReference& reference,
                                               const Measures& trial) = 0;

  /// Takes note of the accepted point and answers the step's letter for the iteration table.
  virtual char update_for_next_iteration(double alpha, const LineSearchReference& reference,
                                         const Measures& trial) = 0;

  /// Keeps later iterates from returning to `point`.
  virtual void augment_filter(const Measures& /*point*/) {}

  /// The test for the result of a restoration phase that starts at `point`, if there is one.
  [[nodiscard]] virtual std::optional<OuterFilter> outer_filter(const Measures& /*point*/) const {
    return std::nullopt;
  }

  /// Limits θ to `factor`·max(1, θ at the next line search).
  virtual void set_theta_max_fact(double /*factor*/) {}
};

}  // namespace tarsel
