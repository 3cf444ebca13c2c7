/*
 * Rates a centering parameter σ by the infeasibility and complementarity predicted after a step
 * along the affine plus σ times the centering direction. The constructor gathers what does not
 * depend on σ; an evaluation then only combines vectors, finds the step lengths and multiplies
 * slacks by multipliers. quality_function_value turns the resulting numbers into one score, where
 * lower is better. Evaluations share work vectors and the complementarity aggregate, so they must
 * not overlap on one object.
 */
#include "tarsel/algorithm/mu/quality_function.h"

#include <array>
#include <cmath>
#include <span>

#include "base/extrema.h"
#include "base/number_text.h"
#include "tarsel/observability/log.h"
#include "tarsel/state/calculated_quantities.h"

namespace tarsel {
namespace {

using base::max_ignoring_nan;
using base::min_ignoring_nan;
using NormType = QualityFunctionNormType;
using Blocks = std::span<const Vector* const>;

/// The norm of the vector that is made of `blocks`.
double aggregate(NormType norm_type, Blocks blocks) {
  double total = 0.0;
  for (const Vector* block : blocks) {
    if (norm_type == NormType::MaxNorm) {
      total = max_ignoring_nan(total, block->amax());
    } else if (norm_type == NormType::OneNorm) {
      total += block->asum();
    } else {
      // Squares are summed so that the root is taken once over all blocks: norms 3 and 4 give 25,
      // hence 5 and not 7. TwoNormSquared keeps the 25.
      total += block->nrm2() * block->nrm2();
    }
  }
  return norm_type == NormType::TwoNorm ? std::sqrt(total) : total;
}

/// The norm of `share` times a vector of `count` entries, per entry. What is undefined counts as 0.
double term(NormType norm_type, double share, double norm, Index count) {
  double value = share * norm;
  // An empty vector is divided by 1 instead of 0.
  const double entries = count > 0 ? count : 1.0;
  switch (norm_type) {
    case NormType::OneNorm:
      value /= entries;
      break;
    case NormType::TwoNormSquared:
      // A squared norm scales with the square of the share: share 0.5, squared norm 4 and 2
      // entries give 0.5 · 4 · 0.5 / 2 = 0.5.
      value *= share;
      value /= entries;
      break;
    case NormType::TwoNorm:
      value /= std::sqrt(entries);
      break;
    case NormType::MaxNorm:
      break;
  }
  // Covers a full step with an infinite norm, where 0 times infinity is NaN.
  return std::isnan(value) ? 0.0 : value;
}

/// The smallest of the `count` products over their average.
double centrality_measure(Blocks products, Index count) {
  const double average = count > 0 ? aggregate(NormType::OneNorm, products) / count : 0.0;
  // No products, or an average that is zero or NaN, count as perfectly centered, which also avoids
  // the division below.
  if (!(average > 0.0)) return 1.0;
  double smallest = base::kInfinity;
  for (const Vector* block : products) smallest = min_ignoring_nan(smallest, block->min());
  return smallest / average;
}

// The penalty grows as the products drift apart: for ξ = 0.1 the factors are about 2.3, 10 and
// 1000. At ξ = 1 the logarithm adds nothing, while the reciprocal forms still add the
// complementarity term once.
double centrality_penalty(QualityFunctionCentrality centrality, double compl_term, double xi) {
  switch (centrality) {
    case QualityFunctionCentrality::Log:
      return -std::log(xi) * compl_term;
    case QualityFunctionCentrality::Reciprocal:
      return compl_term / xi;
    case QualityFunctionCentrality::CubedReciprocal:
      return compl_term / (xi * xi * xi);
    case QualityFunctionCentrality::None:
      break;
  }
  return 0.0;
}

void trace_evaluation(double sigma, double alpha_primal, double alpha_dual, double xi,
                      const QualityFunctionAggregates& aggregates) {
  const auto e6 = [](double value) { return base::exponent_text(value, 6); };
  log::debug(log::kMu,
             "[QF_AGGR] σ={} α_pri={} α_du={} xi={} dual_aggr={} primal_aggr={} compl_aggr={} "
             "n_dual={} n_pri={} n_comp={}",
             e6(sigma), e6(alpha_primal), e6(alpha_dual), e6(xi), e6(aggregates.dual_aggr),
             e6(aggregates.primal_aggr), e6(aggregates.compl_aggr), aggregates.n_dual,
             aggregates.n_pri, aggregates.n_comp);
}

}  // namespace

// Both directions must already be in data. The object keeps pointers to the current slacks and
// multipliers, so these must stay alive and unchanged while it is used; τ is copied, so a later
// change of data.tau has no effect.
QualityFunction::QualityFunction(const Settings& settings, const VozizData& data,
                                 const VozizCalculatedQuantities& cq, bool trace)
    : settings_(settings), trace_(trace), tau_(data.tau) {
  const IteratesVector& curr = cq.require_curr();
  const IteratesVector& affine = data.delta_aff.value();
  const IteratesVector& centering = data.delta_cen.value();
  for (const BoundKind kind : kBoundKinds) {
    const Vector& slack = cq.curr_slack(kind);
    // The slack steps for both directions are computed once, since the step for any σ is a linear
    // combination of them.
    const auto step_along = [&](const IteratesVector& direction) {
      OwnedVector step = slack.make_new();
      cq.compute_slack_step(kind, direction, *step);
      return step;
    };
    slacks_[kind] = {&slack, step_along(affine), step_along(centering), slack.make_new()};
    multipliers_[kind] = {curr.multiplier(kind).get(), affine.multiplier(kind),
                          centering.multiplier(kind), slack.make_new()};
  }

  const std::array dual{&cq.curr_grad_lag_x(), &cq.curr_grad_lag_s()};
  const std::array primal{&cq.curr_c(), &cq.curr_d_minus_s()};
  // compl_aggr is left out because it depends on σ and is filled in by each evaluation.
  aggregates_ = {.dual_aggr = aggregate(settings.norm_type, dual),
                 .primal_aggr = aggregate(settings.norm_type, primal),
                 .n_dual = curr.primal_count(),
                 .n_pri = curr.constraint_count(),
                 .n_comp = curr.bound_count()};
}

double QualityFunction::operator()(double sigma) {
  const double alpha_primal = advance(slacks_, sigma);
  const double alpha_dual = advance(multipliers_, sigma);
  PerBoundKind<const Vector*> products{};
  for (const BoundKind kind : kBoundKinds) {
    // Overwrites the advanced slacks with the products; the next call to advance rebuilds them
    // from the untouched current values.
    slacks_[kind].work->element_wise_multiply(*multipliers_[kind].work);
    products[kind] = slacks_[kind].work.get();
  }
  aggregates_.compl_aggr = aggregate(settings_.norm_type, products);
  // The measure needs another pass over the products, so it is skipped when no penalty uses it.
  const bool needs_xi = settings_.centrality != QualityFunctionCentrality::None;
  const double xi = needs_xi ? centrality_measure(products, aggregates_.n_comp) : 1.0;
  if (trace_) trace_evaluation(sigma, alpha_primal, alpha_dual, xi, aggregates_);
  return quality_function_value(settings_, alpha_primal, alpha_dual, xi, aggregates_);
}

double QualityFunction::advance(PerBoundKind<Moving>& side, double sigma) const {
  double alpha = 1.0;
  // The step length must be known for the whole side before any group moves: if one group allows
  // 0.9 and another 0.6, both advance by 0.6. Until then, work holds the step and not the new
  // point.
  for (Moving& group : side) {
    group.work->add_two_vectors(1.0, *group.affine, sigma, *group.centering, 0.0);
    alpha = min_ignoring_nan(alpha, group.value->frac_to_bound(tau_, *group.work));
  }
  for (Moving& group : side) group.work->add_one_vector(1.0, *group.value, alpha);
  return alpha;
}

// A step of length α leaves the share 1 − α of a linear infeasibility. With the one-norm, α =
// 0.75, an aggregate of 8 and 2 entries, the term is 0.25 · 8 / 2 = 1. Complementarity enters with
// share 1, because its products were taken after the step.
double quality_function_value(const QualityFunction::Settings& settings, double alpha_primal,
                              double alpha_dual, double xi,
                              const QualityFunctionAggregates& aggregates) {
  const NormType norm = settings.norm_type;
  const double dual = term(norm, 1.0 - alpha_dual, aggregates.dual_aggr, aggregates.n_dual);
  const double primal = term(norm, 1.0 - alpha_primal, aggregates.primal_aggr, aggregates.n_pri);
  const double compl_term = term(norm, 1.0, aggregates.compl_aggr, aggregates.n_comp);

  double q = compl_term + (primal + dual) + centrality_penalty(settings.centrality, compl_term, xi);
  if (settings.balancing_term) {
    // Penalizes complementarity that runs ahead of feasibility: terms of 3 for dual, 1 for primal
    // and 1 for complementarity give a lag of 2 and add 8. If complementarity is the largest term,
    // nothing is added.
    const double lag = max_ignoring_nan(max_ignoring_nan(dual, primal) - compl_term, 0.0);
    q += lag * lag * lag;
  }
  return q;
}

}  // namespace tarsel
