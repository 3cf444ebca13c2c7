/*
 * Picks the barrier parameter μ by minimizing a predicted optimality error q over the centering
 * parameter σ. calculate_mu has the affine and the centering direction computed, builds q from
 * them, turns the limits on μ into limits on σ and hands both to best_sigma. The σ found, times
 * the average complementarity, is the new μ. Two evaluations of q near σ = 1 decide which side of
 * it is searched by golden section. The trace functions serve the debug log alone, and environment
 * variables read at construction switch them on.
 */
#include "tarsel/algorithm/mu/quality_function_mu_oracle.h"

#include <cmath>

#include "base/environment.h"
#include "base/extrema.h"
#include "base/number_text.h"
#include "tarsel/kkt/pd_search_dir_calc.h"
#include "tarsel/observability/log.h"
#include "tarsel/state/calculated_quantities.h"

namespace tarsel {
namespace {

using base::exponent_text;
using base::max_ignoring_nan;
using base::min_ignoring_nan;
using Settings = QualityFunctionMuOracle::Settings;

constexpr int kSweepIntervals = 20;
// The sweep covers at least one decade, even where the limits on σ nearly coincide.
constexpr double kSweepMinimumRatio = 10.0;

/// The values of σ that keep both it and μ = σ·(average complementarity) within their limits.
struct SigmaLimits {
  // Needs a nonzero `avrg_compl`, since the limits on μ are divided by it. With avrg_compl = 0.1,
  // μ in [1e-9, 1e5] and σ in [1e-6, 100], `lowest` is max(1e-6, 1e-8) = 1e-6 and `highest` is
  // min(100, 1e6) = 100. The last initializer reads `probe` and `lowest`, so those two must stay
  // declared before it.
  SigmaLimits(const Settings& settings, MuRange range, double avrg_compl)
      : probe(1.0 -
              max_ignoring_nan(settings.section.section_sigma_tol, settings.min_probe_distance)),
        lowest(max_ignoring_nan(settings.sigma_min, range.min / avrg_compl)),
        highest(min_ignoring_nan(settings.sigma_max, range.max / avrg_compl)),
        highest_below_one(
            min_ignoring_nan(max_ignoring_nan(lowest, probe), range.max / avrg_compl)) {}

  double probe;  ///< Just below 1.
  double lowest;
  double highest;
  // Can be equal to or below `lowest`, which leaves no interval to search.
  double highest_below_one;
};

/// Searches on that side of σ = 1 towards which q falls.
double best_sigma(QualityFunction& q, const SigmaLimits& limits,
                  const GoldenSectionSettings& section) {
  const double at_one = q(1.0);
  const double at_probe = q(limits.probe);
  // A larger q just below 1 means that q falls as σ grows through 1. Equal values, or a NaN in
  // either, fail the test and lead to the search below 1.
  if (at_probe > at_one) {
    // The limits leave no room above 1, so the largest permitted σ is as far as this side goes.
    if (limits.highest <= 1.0) return limits.highest;
    return golden_section_search(q, {1.0, at_one}, {limits.highest, std::nullopt}, section);
  }
  if (limits.lowest >= limits.highest_below_one) return limits.lowest;
  return golden_section_search(q, {limits.lowest, std::nullopt},
                               {limits.highest_below_one, at_probe}, section);
}

void trace_sweep(QualityFunction& q, const SigmaLimits& limits, const Settings& settings,
                 MuRange range, int iteration, double avrg_compl) {
  const double low = limits.lowest;
  const double high = max_ignoring_nan(limits.highest, kSweepMinimumRatio * low);
  log::debug(log::kMu,
             "[QF_SWEEP] iter={} avrg_compl={} σ_range=[{},{}] sigma_min={} sigma_max={} mu_min={} "
             "mu_max={}",
             iteration, exponent_text(avrg_compl, 6), exponent_text(low, 3), exponent_text(high, 3),
             exponent_text(settings.sigma_min, 3), exponent_text(settings.sigma_max, 3),
             exponent_text(range.min, 3), exponent_text(range.max, 3));
  for (int k = 0; k <= kSweepIntervals; ++k) {
    // The points are evenly spaced in log σ, so `low` must be positive. From 1e-6 to 100 there are
    // 8 decades in 20 intervals, and each σ is 10^0.4, or about 2.5, times the one before.
    const double sigma =
        std::exp(std::log(low) + (std::log(high) - std::log(low)) * k / kSweepIntervals);
    log::debug(log::kMu, "[QF_SWEEP] σ={} q={}", exponent_text(sigma, 6),
               exponent_text(q(sigma), 10));
  }
  const double at_one = q(1.0);
  const double at_probe = q(limits.probe);
  log::debug(log::kMu, "[QF_SWEEP] σ=1.0 q={}  σ={} q={}  (q_1minus>q_1: {})",
             exponent_text(at_one, 10), exponent_text(limits.probe, 6), exponent_text(at_probe, 10),
             at_probe > at_one);
}

void trace_result(const VozizData& data, const SigmaLimits& limits, const Settings& settings,
                  MuRange range, double avrg_compl, double sigma) {
  const auto e3 = [](double value) { return exponent_text(value, 3); };
  // Logged both before and after clamping, which shows whether a limit on μ decided the result.
  const double mu = sigma * avrg_compl;
  log::debug(log::kMu,
             "[QF] iter={} curr_mu={} avrg_compl={} sigma={} mu_new={} mu_clamped={} | "
             "sigma_min={} mu_min={} sigma_lo_dn={} sigma_up_dn={} mu_min/avrg={}",
             data.iter_count, e3(data.mu), e3(avrg_compl), e3(sigma), e3(mu), e3(range.clamp(mu)),
             e3(settings.sigma_min), e3(range.min), e3(limits.lowest), e3(limits.highest_below_one),
             e3(range.min / avrg_compl));
}

}  // namespace

QualityFunctionMuOracle::QualityFunctionMuOracle(const Settings& settings) : settings_(settings) {
  // Without debug logging the variables are not even read, and all three trace settings keep their
  // inactive defaults.
  if (!log::enabled(log::Level::Debug, log::kMu)) return;
  trace_result_ = base::environment_has("TARSEL_DBG_QF");
  trace_evaluations_ = base::environment_has("TARSEL_DBG_QF_AGGR");
  sweep_iteration_ =
      base::parse_integer<std::int32_t>(base::environment("TARSEL_DBG_QF_SWEEP").value_or(""));
}

std::optional<double> QualityFunctionMuOracle::calculate_mu(MuRange range, VozizData& data,
                                                            const VozizCalculatedQuantities& cq,
                                                            VozizNlp& nlp,
                                                            PdSearchDirCalc& calculator) const {
  // Both directions must be in place before q is built, because q holds only for the directions it
  // was made with.
  if (!calculator.compute_affine_direction(data, cq, nlp)) return std::nullopt;
  if (!calculator.compute_centering_direction(data, cq, nlp)) return std::nullopt;
  const double avrg_compl = cq.curr_avrg_compl();
  // With no complementarity left, the divisions in SigmaLimits would be by zero, and no σ could
  // change μ.
  if (avrg_compl == 0.0) return range.min;

  QualityFunction q(settings_.function, data, cq, trace_evaluations_);
  const SigmaLimits limits(settings_, range, avrg_compl);
  // An empty `sweep_iteration_` compares unequal to every iteration count, so no sweep runs then.
  if (sweep_iteration_ == data.iter_count) {
    trace_sweep(q, limits, settings_, range, data.iter_count, avrg_compl);
  }
  const double sigma = best_sigma(q, limits, settings_.section);
  if (trace_result_) trace_result(data, limits, settings_, range, avrg_compl, sigma);
  // The clamp matters when the limits on σ and μ conflict. With avrg_compl = 1e12, sigma_min =
  // 1e-6 and range.max = 1e5, σ = 1e-6 can be chosen although it gives μ = 1e6; the result is then
  // 1e5.
  return range.clamp(sigma * avrg_compl);
}

}  // namespace tarsel
