#pragma once

#include <vector>

namespace tarsel {

/// The two things that a step should reduce.
struct Measures {
  double theta;  ///< Constraint violation, in the 1-norm.
  double phi;    ///< Barrier objective.
};

/// a ≤ b, up to the rounding error of numbers of the size of `scale`.
[[nodiscard]] bool compare_le(double a, double b, double scale);

/// The pairs (θ, φ) that no later point may be worse than in both measures.
class Filter {
 public:
  /// A point improves on (θ, φ) if it reaches (1 − γ_θ)·θ or φ − γ_φ·θ.
  struct Margins {
    double gamma_theta = 1e-5;
    double gamma_phi = 1e-8;
  };

  explicit Filter(const Margins& margins) : margins_(margins) {}

  [[nodiscard]] bool admits(const Measures& point) const;

  /// Whether `point` beats `reference` by the margin in at least one measure.
  [[nodiscard]] bool improves_on(const Measures& point, const Measures& reference) const;

  /// Excludes what does not improve on `point`.
  void add(const Measures& point);

  void clear() { entries_.clear(); }

 private:
  Margins margins_;
  std::vector<Measures> entries_;
};

/// What the interrupted line search demands of a point that the restoration phase hands back.
struct OuterFilter {
  Filter filter;
  Measures reference;  ///< Where the restoration began.

  [[nodiscard]] bool accepts(const Measures& point) const {
    return filter.admits(point) && filter.improves_on(point, reference);
  }
};

}  // namespace tarsel
