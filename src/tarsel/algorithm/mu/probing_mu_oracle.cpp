/*
 * Computes the affine direction, measures how much complementarity a full step to the boundary
 * would leave, and derives μ from that share.
 */
#include "tarsel/algorithm/mu/probing_mu_oracle.h"

#include "base/extrema.h"
#include "tarsel/kkt/pd_search_dir_calc.h"
#include "tarsel/state/calculated_quantities.h"

namespace tarsel {
namespace {

/// The probe goes all the way to the boundary.
constexpr double kProbingTau = 1.0;

}  // namespace

std::optional<double> ProbingMuOracle::calculate_mu(MuRange range, VozizData& data,
                                                    const VozizCalculatedQuantities& cq,
                                                    VozizNlp& nlp,
                                                    PdSearchDirCalc& calculator) const {
  // Must come first, as the direction is read from data.delta_aff below.
  if (!calculator.compute_affine_direction(data, cq, nlp)) return std::nullopt;
  const double avrg_compl = cq.curr_avrg_compl();
  // Avoids dividing by zero; nothing is left to reduce.
  if (avrg_compl == 0.0) return range.min;

  const IteratesVector& affine = *data.delta_aff;
  const double alpha_primal = cq.primal_frac_to_the_bound(kProbingTau, affine);
  const double alpha_dual = cq.dual_frac_to_the_bound(kProbingTau, affine);
  const double left = cq.curr_avrg_compl_after_step(affine, alpha_primal, alpha_dual) / avrg_compl;
  // If half the complementarity is left, σ is 0.125, and an average of 0.01 gives μ = 0.00125. The
  // cap also replaces a NaN share.
  const double sigma = base::min_ignoring_nan(left * left * left, sigma_max_);
  return range.clamp(sigma * avrg_compl);
}

}  // namespace tarsel
