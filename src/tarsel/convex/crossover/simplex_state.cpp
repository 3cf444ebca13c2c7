/*
 * Keeps a point, its basis and the basis's LU factors in step while the simplex method exchanges
 * variables. The slacks have no meaningful values until the first restart. After that a step
 * shifts the basic values along the column d, which must come from ftran_column for the same
 * variable and the current basis. Rounding builds up over such steps until compute_basic_values
 * solves for the basic values afresh.
 */
#include "tarsel/convex/crossover/simplex_state.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

namespace tarsel::convex {
namespace {

constexpr orvex::LuParams kBasisParams{.static_pivot = 1e-12,
                                       .pivot_threshold = 1.0,
                                       .zero_pivot_tol = 1e-13,
                                       .growth_limit = 1e8,
                                       .max_updates = 64};

}  // namespace

SimplexState::SimplexState(const StandardForm& form, ConstSlice x_start)
    : form_(form), x_(form.variable_count()), status_(form.variable_count()), basis_(form.m()) {
  // Slack columns are unit vectors, so B starts as the identity. With n = 3 and m = 2 the basis is
  // {3, 4}, and both keep the empty status that marks them basic.
  std::iota(basis_.begin(), basis_.end(), form.n());
  for (std::size_t j = 0; j < form.n(); ++j) {
    place(j, std::clamp(j < x_start.size() ? x_start[j] : 0.0, form.lower[j], form.upper[j]));
  }
}

void SimplexState::place(std::size_t j, double value) {
  for (const VarStatus side : {VarStatus::Lower, VarStatus::Upper}) {
    // An infinite bound never matches a finite value, and a fixed variable ends at Lower because
    // that side is tried first.
    if (std::abs(value - bound(j, side)) <= kSimplexTolerance) return hold_at_bound(j, side);
  }
  const bool unbounded = std::isinf(form_.lower[j]) && std::isinf(form_.upper[j]);
  status_[j] = unbounded && value == 0.0 ? VarStatus::Free : VarStatus::Superbasic;
  x_[j] = value;
}

void SimplexState::hold_at_bound(std::size_t j, VarStatus side) {
  status_[j] = side;
  x_[j] = bound(j, side);
}

void SimplexState::hold_at_zero(std::size_t j, ConstSlice d) {
  move(j, -x_[j], d);
  status_[j] = VarStatus::Free;
}

// Keeps the rows satisfied: with d[i] = 0.5, raising x_[j] by 2 lowers the basic variable of
// position i by 1.
void SimplexState::move(std::size_t j, double change, ConstSlice d) {
  for (std::size_t i = 0; i < basis_.size(); ++i) x_[basis_[i]] -= change * d[i];
  x_[j] += change;
}

double SimplexState::violation(std::size_t j) const {
  if (x_[j] < form_.lower[j] - kSimplexTolerance) return x_[j] - form_.lower[j];
  if (x_[j] > form_.upper[j] + kSimplexTolerance) return x_[j] - form_.upper[j];
  return 0.0;
}

double SimplexState::basic_infeasibility() const {
  double sum = 0.0;
  for (const std::size_t j : basis_) sum += std::abs(violation(j));
  return sum;
}

bool SimplexState::refactor_basis() {
  std::vector<std::size_t> starts{0};
  std::vector<orvex::LuEntry> entries;
  for (const std::size_t j : basis_) {
    const auto column = form_.column(j);
    entries.insert(entries.end(), column.begin(), column.end());
    starts.push_back(entries.size());
  }
  const auto matrix = orvex::LuMatrix::from_columns(form_.m(), starts, entries);
  if (!matrix) return false;
  const auto symbolic = orvex::lu_analyze(*matrix);
  if (!symbolic) return false;
  auto factor = orvex::lu_factor(*matrix, *symbolic, kBasisParams);
  if (!factor) return false;
  factor_ = std::move(*factor);
  return true;
}

bool SimplexState::compute_basic_values() {
  std::vector<double> values = form_.rhs;
  for (std::size_t j = 0; j < x_.size(); ++j) {
    if (!is_basic(j) && x_[j] != 0.0) form_.add_column(-x_[j], j, values);
  }
  // The solve works in place: values goes in indexed by row and comes out indexed by basis
  // position.
  if (!factor_ || !factor_->ftran(values)) return false;
  for (std::size_t i = 0; i < basis_.size(); ++i) x_[basis_[i]] = values[i];
  return true;
}

bool SimplexState::btran_vector(Slice v) { return factor_ && factor_->btran(v); }

bool SimplexState::ftran_column(std::size_t j, Slice d) {
  std::ranges::fill(d, 0.0);
  form_.add_column(1.0, j, d);
  return factor_ && factor_->ftran(d);
}

bool SimplexState::apply_step(Entering entering, ConstSlice d, const RatioOutcome& outcome) {
  if (!std::isfinite(outcome.step)) return false;
  const std::size_t q = entering.variable;
  // Must precede the exchange below, since d is indexed by the basis as it was.
  move(q, entering.direction * outcome.step, d);
  if (!outcome.row) {
    hold_at_bound(q, entering.direction > 0.0 ? VarStatus::Upper : VarStatus::Lower);
    return true;
  }
  // Position row now belongs to q, and the variable it displaced is set exactly on its bound.
  hold_at_bound(std::exchange(basis_[*outcome.row], q), outcome.leaves_at);
  status_[q].reset();
  // The factor refuses an update that would be unstable, or one too many.
  return factor_->forrest_tomlin_update(*outcome.row, form_.column(q)) || restart();
}

}  // namespace tarsel::convex
