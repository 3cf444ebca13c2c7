// The Forrest–Tomlin update. The entering column, carried through L and the earlier updates, is a
// spike in U. Its position moves back in the triangular order to the spike's last entry, and one
// row operation clears the row that is then out of place. All of that is worked out in scratch
// vectors before U is touched, so a refusal has nothing to undo.

#include <algorithm>
#include <cmath>

#include "base/extrema.h"
#include "base/format.h"
#include "orvex/lu/lu_factor.h"

namespace orvex {
namespace {

Index index_of(std::span<const Index> sequence, Index value) {
  return static_cast<Index>(std::find(sequence.begin(), sequence.end(), value) - sequence.begin());
}

Result<void> check_replacement(std::size_t slot, std::span<const LuEntry> entering, Index m) {
  if (slot >= static_cast<std::size_t>(m)) {
    return failure(
        InvalidInput{base::format("leaving_slot {} out of range for basis dimension {}", slot, m)});
  }
  for (const LuEntry& entry : entering) {
    if (entry.row >= 0 && entry.row < m) continue;
    return failure(InvalidInput{
        base::format("entering-column row {} out of range for dimension {}", entry.row, m)});
  }
  return {};
}

}  // namespace

Result<void> LuFactor::replace_column(std::size_t leaving_slot, std::span<const double> entering) {
  if (entering.size() != work_.size()) {
    return failure(DimensionMismatch{work_.size(), entering.size()});
  }
  entering_.clear();
  for (Index row = 0; row < m(); ++row) {
    if (entering[row] != 0) entering_.push_back({row, entering[row]});
  }
  return forrest_tomlin_update(leaving_slot, entering_);
}

Result<void> LuFactor::forrest_tomlin_update(std::size_t leaving_slot,
                                             std::span<const LuEntry> entering) {
  if (auto valid = check_replacement(leaving_slot, entering, m()); !valid) return valid;
  if (eta_targets_.size() >= params_.max_updates) return failure(NeedsRefactor{});

  const std::span<double> spike = work_;
  new_row_.assign(m(), 0.0);
  for (const LuEntry& entry : entering) new_row_[entry.row] += entry.value;
  for (Index k = 0; k < m(); ++k) spike[k] = new_row_[row_of_pos_[k]];
  apply_row_operations(spike);

  const std::span<const Index> order = upper_.order();
  const Index t = index_of(col_of_pos_, static_cast<Index>(leaving_slot));
  const Index from = index_of(order, t);
  Index to = m() - 1;
  while (to >= from && spike[order[to]] == 0) --to;
  if (to < from || !eliminate_row(from, to) || !is_stable_update(t)) {
    etas_.discard();
    return failure(NeedsRefactor{});
  }

  upper_.replace(from, to, new_row_, spike);
  etas_.commit();
  eta_targets_.push_back(t);
  return {};
}

bool LuFactor::eliminate_row(Index from, Index to) {
  const std::span<const double> spike = work_;
  const Index t = upper_.order()[from];
  new_row_.assign(m(), 0.0);
  upper_.row(t).subtract_from(new_row_, -1.0);
  new_row_[t] = spike[t];
  for (const Index j : upper_.order().subspan(from + 1, to - from)) {
    if (new_row_[j] == 0) continue;
    if (!upper_.has_usable_pivot(j)) return false;
    const double multiplier = new_row_[j] / upper_.pivot(j);
    etas_.push(j, multiplier);
    new_row_[j] = 0;
    upper_.row(j).subtract_from(new_row_, multiplier);
    new_row_[t] -= multiplier * spike[j];
  }
  return true;
}

bool LuFactor::is_stable_update(Index t) const {
  if (!(std::abs(new_row_[t]) > params_.zero_pivot_tol * upper_.initial_max())) return false;
  // The entries that U already holds have passed the growth test; only the new ones need it.
  const std::span<const double> spike = work_;
  double largest = base::norm_inf(new_row_);
  largest = base::max_carrying_nan(largest, base::norm_inf(spike.first(t)));
  largest = base::max_carrying_nan(largest, base::norm_inf(spike.subspan(t + 1)));
  const double growth = std::max(1.0, largest / upper_.initial_max());
  return std::isfinite(largest) && !(growth > params_.growth_limit);
}

}  // namespace orvex
