/*
 * Shortens the step of a QP subproblem until the trial point is finite and an acceptor calls it
 * progress. The search hands the current point to the acceptor, asks it about each trial, and
 * tells it when one is taken. The acceptor lives as long as the search object, so the filter
 * entries or the merit weight carry over from one search to the next.
 */
#include "tarsel/sqp/line_search.h"

#include <algorithm>
#include <utility>

#include "base/extrema.h"
#include "tarsel/linalg/blas1.h"

namespace tarsel::sqp {
namespace {

/// Ends a search whose reduction factor is so close to 1 that α hardly shrinks.
constexpr int kMostTrials = 100'000;

constexpr double kFilterGammaTheta = 1e-5;
constexpr double kFilterGammaF = 1e-5;
constexpr double kArmijoShare = 1e-4;

std::unique_ptr<StepAcceptor> make_acceptor(const SqpOptions& options) {
  if (options.globalization == Globalization::Filter) return std::make_unique<FilterAcceptor>();
  return std::make_unique<L1MeritAcceptor>(options);
}

}  // namespace

// The margins shrink with θ: for θ = 2 and f = 5 the limits are 1.99998 and 4.99998, and for θ = 0
// there is no margin at all.
FilterAcceptor::Entry FilterAcceptor::Entry::with_margins() const {
  return {(1.0 - kFilterGammaTheta) * theta, f - kFilterGammaF * theta};
}

// Nothing improves on θ = 0: between feasible points only the objective counts.
bool FilterAcceptor::Entry::admits(const Point& trial) const {
  const Entry limit = with_margins();
  return (theta > 0.0 && trial.theta <= limit.theta) || trial.f <= limit.f;
}

void FilterAcceptor::start(const Point& current, std::span<const double> /*gradient*/,
                           const qp::ActiveSetQpResult& /*step*/) {
  current_ = {current.theta, current.f};
}

bool FilterAcceptor::accepts(const Point& trial, double /*alpha*/) const {
  return current_.admits(trial) &&
         std::ranges::all_of(filter_, [&](const Entry& entry) { return entry.admits(trial); });
}

// What enters the filter is the point that the search started from, not the accepted one. Entries
// that are no better than it in both θ and f are dropped. A failed search never gets here and
// leaves the filter as it was.
void FilterAcceptor::finish() {
  const Entry added = current_.with_margins();
  std::erase_if(filter_, [&](const Entry& e) { return e.theta >= added.theta && e.f >= added.f; });
  filter_.push_back(added);
}

void L1MeritAcceptor::start(const Point& current, std::span<const double> gradient,
                            const qp::ActiveSetQpResult& step) {
  // With ν = 1, a largest multiplier of 3 and a safety of 0.1, ν becomes 3.1. The cap is applied
  // last and so wins over the multipliers.
  weight_ = std::min(std::max(weight_, base::norm_inf(step.y) + safety_), largest_weight_);
  merit_ = current.f + weight_ * current.theta;
  // A full step that meets the linearised rows and bounds removes the violation to first order, so
  // θ contributes a slope of −θ.
  slope_ = blas1::dot(gradient, step.x) - weight_ * current.theta;
}

bool L1MeritAcceptor::accepts(const Point& trial, double alpha) const {
  const double merit = trial.f + weight_ * trial.theta;
  // Without a predicted decrease there is nothing to take a share of, so any strict decrease will
  // do.
  return slope_ < 0.0 ? merit <= merit_ + kArmijoShare * alpha * slope_ : merit < merit_;
}

LineSearch::LineSearch(const SqpOptions& options)
    : options_(options), acceptor_(make_acceptor(options)) {}

std::optional<AcceptedStep> LineSearch::search(SqpNlpView& nlp, const Point& current,
                                               std::span<const double> gradient,
                                               const qp::ActiveSetQpResult& step) {
  acceptor_->start(current, gradient, step);
  // Such a step cannot show progress, but its multipliers may be all that is still wrong.
  const bool negligible = base::norm_inf(step.x) <= options_.qp.opt_tol;
  double alpha = 1.0;
  // With a reduction of 0.5 and a least α of 1e-12, α runs from 1 down to 2⁻³⁹ ≈ 1.8e-12, which
  // makes at most 40 trials.
  for (int trials = 0; trials < kMostTrials && alpha > options_.bt_min_alpha; ++trials) {
    std::vector<double> x = current.x;
    blas1::axpy(alpha, step.x, x);
    Point trial = nlp.evaluate(std::move(x));
    // Finiteness is tested first and holds for negligible steps too, so a point with NaN or
    // infinite values is never returned.
    if (trial.is_finite() && (negligible || acceptor_->accepts(trial, alpha))) {
      acceptor_->finish();
      return AcceptedStep{alpha, std::move(trial)};
    }
    alpha *= options_.bt_reduction;
  }
  return std::nullopt;
}

}  // namespace tarsel::sqp
