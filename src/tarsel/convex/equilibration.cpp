/*
 * Balances the entries of a QP by positive row and column factors and carries points between the
 * given and the scaled problem. The constructor finds the factors in repeated passes over the
 * given matrices, applies them once to a copy, then may scale the cost. Warm starts and results
 * later pass through the same factors in opposite directions, so each multiplication on one path
 * is a division on the other.
 */
#include "tarsel/convex/equilibration.h"

#include <algorithm>
#include <cmath>

#include "base/extrema.h"

namespace tarsel::convex {
namespace {

constexpr int kRuizPasses = 10;
constexpr double kSmallestCostScale = 1e-8;
constexpr double kLargestCostScale = 1e8;

/// Raises each row's and column's maximum to the largest scaled entry of M in it.
void raise_maxima(std::span<const Triplet> M, ConstSlice row_scale, ConstSlice col_scale,
                  Slice row_max, Slice col_max) {
  for (const auto& [row, col, value] : M) {
    const double size = std::abs(row_scale[row] * value * col_scale[col]);
    row_max[row] = base::max_ignoring_nan(row_max[row], size);
    col_max[col] = base::max_ignoring_nan(col_max[col], size);
  }
}

void divide_by_roots(ConstSlice maxima, Slice factors) {
  for (std::size_t k = 0; k < factors.size(); ++k) {
    // A row or column without nonzero entries has maximum 0 and keeps its factor, which avoids a
    // division by zero.
    if (maxima[k] > 0.0) factors[k] /= std::sqrt(maxima[k]);
  }
}

void scale_matrix(ConstSlice row_scale, ConstSlice col_scale, std::span<Triplet> M) {
  for (Triplet& entry : M) entry.value = entry.value * row_scale[entry.row] * col_scale[entry.col];
}

/// v ← common·factors·v, entry by entry; v is cut to the length of `factors`.
void multiply(std::vector<double>& v, ConstSlice factors, double common = 1.0) {
  v.resize(std::min(v.size(), factors.size()));
  for (std::size_t k = 0; k < v.size(); ++k) v[k] *= common * factors[k];
}

/// v ← common·v/factors likewise.
void divide(std::vector<double>& v, ConstSlice factors, double common = 1.0) {
  v.resize(std::min(v.size(), factors.size()));
  for (std::size_t k = 0; k < v.size(); ++k) v[k] = common * v[k] / factors[k];
}

}  // namespace

Equilibration::Equilibration(const ConvexProblem& problem)
    : problem_(problem),
      scaled_(problem),
      d_(problem.n, 1.0),
      e_eq_(problem.m_eq(), 1.0),
      e_ineq_(problem.m_ineq(), 1.0) {
  for (int pass = 0; pass < kRuizPasses; ++pass) ruiz_pass();
  scale_data();
  scale_cost();
}

void Equilibration::ruiz_pass() {
  std::vector<double> column_max(d_.size());
  std::vector<double> equality_max(e_eq_.size());
  std::vector<double> inequality_max(e_ineq_.size());
  // P's rows and columns share one factor per variable, so both raise the same maxima and D·P·D
  // stays symmetric. The maxima are all taken before a factor changes. A lone entry 100 in A gives
  // both its factors 1/√100 = 0.1, and scales to 1.
  raise_maxima(problem_.P, d_, d_, column_max, column_max);
  raise_maxima(problem_.A, e_eq_, d_, equality_max, column_max);
  raise_maxima(problem_.G, e_ineq_, d_, inequality_max, column_max);
  divide_by_roots(column_max, d_);
  divide_by_roots(equality_max, e_eq_);
  divide_by_roots(inequality_max, e_ineq_);
}

void Equilibration::scale_data() {
  scale_matrix(d_, d_, scaled_.P);
  scale_matrix(e_eq_, d_, scaled_.A);
  scale_matrix(e_ineq_, d_, scaled_.G);
  multiply(scaled_.c, d_);
  multiply(scaled_.b, e_eq_);
  multiply(scaled_.h, e_ineq_);
  // Since x̃ = x/d, bounds are divided where the columns are multiplied. An absent bound is
  // written as infinite.
  for (std::size_t j = 0; j < scaled_.lb.size(); ++j) {
    scaled_.lb[j] = problem_.has_lower(j) ? problem_.lb[j] / d_[j] : -base::kInfinity;
  }
  for (std::size_t j = 0; j < scaled_.ub.size(); ++j) {
    scaled_.ub[j] = problem_.has_upper(j) ? problem_.ub[j] / d_[j] : base::kInfinity;
  }
}

void Equilibration::scale_cost() {
  const bool is_linear =
      std::ranges::all_of(problem_.P, [](const Triplet& entry) { return entry.value == 0.0; });
  const double largest_cost = base::norm_inf(scaled_.c);
  if (!is_linear || !(largest_cost > 0.0)) return;
  // With P zero, σ scales the multipliers but leaves x alone. A largest cost of 500 gives σ =
  // 0.002; one of 1e10 is clamped to 1e-8 and leaves 100.
  cost_scale_ = std::clamp(1.0 / largest_cost, kSmallestCostScale, kLargestCostScale);
  scale(cost_scale_, scaled_.c);
}

ConvexWarmStart Equilibration::scale_warm_start(ConvexWarmStart warm) const {
  divide(warm.x, d_);
  // Stationarity multiplied by σ·D gives E·ỹ = σ·y, hence the division by the row factors. Bound
  // multipliers have no row factor and take d instead.
  divide(warm.y, e_eq_, cost_scale_);
  divide(warm.z, e_ineq_, cost_scale_);
  multiply(warm.z_lb, d_, cost_scale_);
  multiply(warm.z_ub, d_, cost_scale_);
  return warm;
}

ConvexResult Equilibration::unscale_result(ConvexResult result) const {
  const double cost_unscale = 1.0 / cost_scale_;
  multiply(result.x, d_);
  multiply(result.y, e_eq_, cost_unscale);
  multiply(result.z, e_ineq_, cost_unscale);
  divide(result.z_lb, d_, cost_unscale);
  divide(result.z_ub, d_, cost_unscale);
  // Needs x already back in the caller's units, and evaluates the given objective, free of σ.
  result.obj = problem_.objective(result.x);
  for (ConvexIterRecord& record : result.iterates) record.objective /= cost_scale_;
  return result;
}

}  // namespace tarsel::convex
