#pragma once

#include <vector>

#include "tarsel/convex/embedding.h"

namespace tarsel::convex {

/// Gondzio's multiple centrality corrections, for the nonnegative orthant: each pulls the
/// complementarity products of a longer trial step into a band around μ, so that the step can grow.
class CentralityCorrection {
 public:
  explicit CentralityCorrection(const ConicModel& model);

  /// Improves `direction`, whose step length is alpha, and returns its new step length.
  [[nodiscard]] double improve(Embedding& embedding, Direction& direction, double alpha);

 private:
  /// Makes the correction for a step of this length the candidate; false when there is none.
  [[nodiscard]] bool find_correction(Embedding& embedding, const Direction& direction,
                                     double trial_alpha);

  std::vector<double> w_;
  Direction candidate_;
};

}  // namespace tarsel::convex
