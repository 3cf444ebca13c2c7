#pragma once

#include <optional>

#include "tarsel/algorithm/mu/mu_range.h"

namespace tarsel {

class PdSearchDirCalc;
class VozizCalculatedQuantities;
class VozizNlp;
struct VozizData;

/// Mehrotra's heuristic: the centering parameter σ is the cube of the share of the complementarity
/// that is left after an affine-scaling step to the boundary.
class ProbingMuOracle {
 public:
  explicit ProbingMuOracle(double sigma_max) : sigma_max_(sigma_max) {}

  /// σ times the average complementarity, or nothing if the affine direction cannot be computed.
  [[nodiscard]] std::optional<double> calculate_mu(MuRange range, VozizData& data,
                                                   const VozizCalculatedQuantities& cq,
                                                   VozizNlp& nlp,
                                                   PdSearchDirCalc& calculator) const;

 private:
  double sigma_max_;
};

}  // namespace tarsel
