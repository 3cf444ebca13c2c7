/*
 * Detects restorations that lead nowhere by comparing the x and s of a new entry with those stored
 * at the last entry and the last recovery. is_cycling has to see a point before record_entry
 * stores it, or the distance would be zero and the answer true. A separate count follows entries
 * that were already feasible and needs no stored point.
 */
#include "tarsel/algorithm/restoration_history.h"

#include "base/number_text.h"
#include "tarsel/observability/debug_switch.h"
#include "tarsel/state/iterates_vector.h"

namespace tarsel {
namespace {

constexpr int kTraceDigits = 6;

double relative_distance(const Vector& a, const Vector& b) {
  const OwnedVector difference = a.make_new_copy();
  // The 1 in the denominator keeps the quotient finite at b = 0. With ‖b‖ = 3, a difference of
  // norm 2e-10 gives 5e-11, which is within the default tolerance of 1e-10.
  difference->axpy(-1.0, b);
  return difference->nrm2() / (1.0 + b.nrm2());
}

bool tracing_cycles() { return debug_switch_is_on("TARSEL_DBG_RESTO_CYCLE"); }

}  // namespace

bool RestorationHistory::is_cycling(const IteratesVector& point) {
  // This return leaves the recovery count as it was.
  if (is_at_last_entry(point)) return true;
  entries_at_recovery_ = is_at_recovery(point) ? entries_at_recovery_ + 1 : 0;
  // With the default limit of 9, the tenth counted entry in a row is the first to give true.
  return entries_at_recovery_ > settings_.max_entries_at_recovery;
}

bool RestorationHistory::keeps_entering_feasible(bool feasible) {
  feasible_entries_ = feasible ? feasible_entries_ + 1 : 0;
  return feasible_entries_ > settings_.max_feasible_entries;
}

void RestorationHistory::record_entry(const IteratesVector& point) { entry_ = {point.x, point.s}; }

void RestorationHistory::record_recovery(const IteratesVector& point) {
  recovery_ = {point.x, point.s};
}

// The count of feasible entries survives this.
void RestorationHistory::forget_points() {
  entry_.reset();
  recovery_.reset();
  entries_at_recovery_ = 0;
}

RestorationHistory::Distances RestorationHistory::distances(const IteratesVector& point,
                                                            const PrimalPoint& earlier) {
  return {relative_distance(*point.x, *earlier.x), relative_distance(*point.s, *earlier.s)};
}

bool RestorationHistory::are_negligible(Distances apart) const {
  // A NaN distance fails its comparison, so such a point counts as a different one.
  return apart.x <= settings_.same_point_tol && apart.s <= settings_.same_point_tol;
}

bool RestorationHistory::is_at_last_entry(const IteratesVector& point) const {
  if (!entry_) return false;
  const Distances apart = distances(point, *entry_);
  if (tracing_cycles()) {
    log::debug(log::kAlgorithm, "[TS_RESTO_CYCLE] entry-vs-entry dx_rel={} ds_rel={}",
               base::exponent_text(apart.x, kTraceDigits),
               base::exponent_text(apart.s, kTraceDigits));
  }
  return are_negligible(apart);
}

bool RestorationHistory::is_at_recovery(const IteratesVector& point) const {
  if (!recovery_) return false;
  const Distances apart = distances(point, *recovery_);
  if (tracing_cycles()) {
    log::debug(log::kAlgorithm, "[TS_RESTO_CYCLE] entry-vs-recovery dx_rel={} ds_rel={} count={}",
               base::exponent_text(apart.x, kTraceDigits),
               base::exponent_text(apart.s, kTraceDigits), entries_at_recovery_);
  }
  return are_negligible(apart);
}

}  // namespace tarsel
