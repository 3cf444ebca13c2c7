/*
 * Lengthens the step of a search direction by up to three corrections. Each aims at a step 0.1
 * longer and is added to the present direction, and the sum replaces it only if the step grows by
 * at least 0.01. The first failure ends the attempt and keeps what was gained before.
 */
#include "tarsel/convex/centrality_correction.h"

#include <algorithm>
#include <utility>

namespace tarsel::convex {
namespace {

constexpr int kMaxCorrections = 3;
constexpr double kBandBottom = 0.1;
constexpr double kBandTop = 10.0;
constexpr double kHopedGain = 0.1;
constexpr double kRequiredGain = 0.1 * kHopedGain;

}  // namespace

CentralityCorrection::CentralityCorrection(const ConicModel& model)
    : w_(model.problem.m_ineq()), candidate_(model) {}

double CentralityCorrection::improve(Embedding& embedding, Direction& direction, double alpha) {
  // No step is longer than 1, so a correction that would have to exceed that is not computed.
  for (int k = 0; k < kMaxCorrections && alpha + kRequiredGain <= 1.0; ++k) {
    // The trial step is capped at 1: from 0.95 it is 1, not 1.05.
    if (!find_correction(embedding, direction, std::min(alpha + kHopedGain, 1.0))) break;
    candidate_.add(1.0, direction);
    const double candidate_alpha = embedding.step_length(candidate_);
    if (candidate_alpha < alpha + kRequiredGain) break;
    std::swap(direction, candidate_);
    alpha = candidate_alpha;
  }
  return alpha;
}

bool CentralityCorrection::find_correction(Embedding& embedding, const Direction& direction,
                                           double trial_alpha) {
  const double bottom = kBandBottom * embedding.mu();
  const double top = kBandTop * embedding.mu();
  const auto excess = [&](double s, double ds, double z, double dz) {
    const double product = (s + trial_alpha * ds) * (z + trial_alpha * dz);
    // The excess is zero inside the band and signed outside it. With μ = 1 the band is 0.1 to 10,
    // so a product of 12 gives 2 and one of 0.04 gives −0.06.
    return product - std::min(std::max(product, bottom), top);
  };
  const HsdeIterate& at = embedding.iterate();
  for (std::size_t i = 0; i < w_.size(); ++i) {
    w_[i] = excess(at.s[i], direction.s[i], at.z[i], direction.z[i]) / at.z[i];
  }
  const double d_kappa = excess(at.tau, direction.tau, at.kappa, direction.kappa);
  // Comparing with exact zero works, because a finite product inside the band is subtracted from
  // itself.
  const bool centred = d_kappa == 0.0 && std::ranges::all_of(w_, [](double w) { return w == 0.0; });
  return !centred && embedding.complementarity_direction(w_, d_kappa, candidate_);
}

}  // namespace tarsel::convex
