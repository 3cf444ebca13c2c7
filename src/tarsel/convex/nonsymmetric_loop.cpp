/*
 * Runs an interior-point loop until the error meets the tolerance, a certificate of infeasibility
 * is found, a step breaks down or the iteration limit is reached. A pass measures the iterate,
 * tests it, factors the KKT system in the current scaling, then computes a direction and moves
 * along it. The embedding holds the state carried from pass to pass, while the loop keeps a copy
 * of the best iterate so that a late breakdown need not lose it.
 */
#include "tarsel/convex/nonsymmetric_loop.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "base/extrema.h"
#include "tarsel/convex/embedding.h"

namespace tarsel::convex {
namespace {

/// A corrected step shorter than this is computed again without the correction.
constexpr double kShortestCorrectedStep = 0.01;

class NonsymmetricLoop {
 public:
  NonsymmetricLoop(const ConicModel& model, const ConvexSettings& settings, KktSetup kkt)
      : problem_(model.problem),
        settings_(settings),
        embedding_(model, settings, std::move(kkt), Embedding::Refinement::None),
        direction_(model),
        best_(model) {}

  ConvexResult run() {
    // A limit of 0 skips the loop: nothing is measured, `best_error_` stays infinite, and the
    // fallback to the best iterate cannot apply.
    const ConvexStatus status = settings_.max_iter > 0 ? iterate() : ConvexStatus::IterationLimit;
    const bool gave_up =
        status == ConvexStatus::NumericalFailure || status == ConvexStatus::IterationLimit;
    // With a tolerance of 1e-8, a failed run whose best error was 5e-5 still counts, since √tol is
    // 1e-4.
    if (gave_up && best_error_ < std::sqrt(settings_.tol)) {
      return make_result(problem_, best_, ConvexStatus::OptimalInaccurate, iteration_);
    }
    return make_result(problem_, embedding_.iterate(), status, iteration_);
  }

 private:
  ConvexStatus iterate() {
    const HsdeIterate& at = embedding_.iterate();
    const Residuals& residuals = embedding_.residuals();
    for (;; ++iteration_) {
      if (!embedding_.measure()) return ConvexStatus::NumericalFailure;
      const double error = worst_of(residuals.primal, residuals.dual, residuals.gap);
      // The solution is the iterate divided by tau, so a point without a positive tau cannot be
      // kept. A NaN error fails the comparison too.
      if (at.tau > 0.0 && error < best_error_) {
        best_ = at;
        best_error_ = error;
      }
      if (error < settings_.tol) return ConvexStatus::Optimal;
      if (at.tau < kSmallTau * std::max(at.kappa, 1.0)) {
        if (const auto infeasible = embedding_.certificate()) return *infeasible;
      }
      const std::optional<double> alpha = factor_kkt() ? find_step(error) : std::nullopt;
      if (!alpha || *alpha <= 0.0) return breakdown_status(error, settings_.tol);
      embedding_.take_step(*alpha, direction_);
      // `iteration_` is the 0-based number of the pass, so a limit of 5 ends after the step of
      // pass 4.
      if (iteration_ + 1 == settings_.max_iter) return ConvexStatus::IterationLimit;
    }
  }

  bool factor_kkt() {
    if (!embedding_.update_scaling()) return false;
    embedding_.set_cone_blocks(settings_.static_reg);
    return embedding_.kkt().factor() && embedding_.solve_constant().has_value();
  }

  /// Sets the direction and returns its step length. Near a solution the correction is left out.
  std::optional<double> find_step(double error) {
    const std::optional<double> sigma = embedding_.predict();
    if (!sigma) return std::nullopt;
    const double target = std::min(*sigma, 1.0) * embedding_.mu();
    if (!(error < kNearlyOptimal * settings_.tol)) {
      if (!embedding_.combined_direction(target, direction_)) return std::nullopt;
      const double alpha = embedding_.step_length(direction_);
      // A step of 0.005 falls through, and `direction_` is overwritten below. The length returned
      // must belong to the direction left there, because `iterate` passes both to `take_step`.
      if (alpha >= kShortestCorrectedStep) return alpha;
    }
    if (!embedding_.centering_direction(target, direction_)) return std::nullopt;
    return embedding_.step_length(direction_);
  }

  const ConvexProblem& problem_;
  const ConvexSettings& settings_;
  Embedding embedding_;
  Direction direction_;
  HsdeIterate best_;
  double best_error_ = base::kInfinity;
  std::uint64_t iteration_ = 0;
};

}  // namespace

ConvexResult solve_nonsymmetric(const ConicModel& model, const ConvexSettings& settings) {
  std::optional<KktSetup> kkt = setup_kkt(model, settings.static_reg, BackendPolicy::Default);
  if (!kkt) return zero_failure_result(model.problem);
  return NonsymmetricLoop(model, settings, std::move(*kkt)).run();
}

}  // namespace tarsel::convex
