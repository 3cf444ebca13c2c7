#include "orvex/numeric/delay_policy.h"

#include <algorithm>
#include <optional>

#include "orvex/dense/front.h"

namespace orvex {
namespace {

/// A root takes any number of delayed columns.
bool exceeds_capacity(const Supernode& node, Index delayed_in) {
  return delayed_in > node.delay_capacity && node.parent != kNone;
}

PivotSettings with_zero_pivot_floor(PivotSettings pivoting, std::optional<double> floor) {
  pivoting.zero_pivot_policy = floor ? ZeroPivotPolicy::ForceToFloor : ZeroPivotPolicy::CountAsZero;
  pivoting.zero_pivot_floor = floor.value_or(0.0);
  return pivoting;
}

/// The share of a trial's budget that the fronts of one subtree count before their cost per
/// planned entry is taken for that of the whole factor.
constexpr std::size_t kShownShare = 64;

}  // namespace

DelayPolicy::DelayPolicy(std::span<const Supernode> supernodes, const FrontStructure& fronts,
                         const NumericFactor& factor, DelayPlan plan, const LdltSettings& settings,
                         const PivotSettings& pivoting)
    : supernodes_(supernodes),
      fronts_(fronts),
      factor_(factor),
      plan_(plan),
      cascade_break_(settings.cascade_break),
      delayed_front_bytes_(settings.delayed_front_bytes),
      pivoting_(pivoting),
      cascade_break_pivoting_(with_zero_pivot_floor(pivoting, settings.cascade_break_floor)) {
  if (plan_.most_climbing == 0 && plan_.most_entries == 0) return;
  // Children come before their parent.
  planned_below_.assign(supernodes.size(), 0);
  if (plan_.most_climbing != 0) climbed_below_.assign(supernodes.size(), 0);
  if (plan_.most_entries != 0) counted_below_.assign(supernodes.size(), 0);
  if (plan_.counted_beyond != 0) planned_through_.assign(supernodes.size(), 0);
  for (std::size_t s = 0; s < supernodes.size(); ++s) {
    const Supernode& node = supernodes[s];
    const auto ncols = static_cast<std::size_t>(node.ncols);
    const auto outer = static_cast<std::size_t>(node.nrow - node.ncols);
    planned_below_[s] += outer * ncols + ncols * (ncols + 1) / 2;
    planned_ += outer * ncols + ncols * (ncols + 1) / 2;
    if (plan_.counted_beyond != 0) planned_through_[s] = planned_;
    if (node.parent != kNone) planned_below_[node.parent] += planned_below_[s];
  }
}

Index DelayPolicy::delayed_in(const Supernode& node) const {
  Index count = 0;
  for (const Index child : Children(supernodes_, node)) {
    count += static_cast<Index>(factor_.supernodes[child].delayed().size());
  }
  return count;
}

/// The columns that the children of a node delay but received delayed themselves.
Index DelayPolicy::delayed_again(const Supernode& node) const {
  Index count = 0;
  for (const Index child : Children(supernodes_, node)) {
    const Supernode& own = supernodes_[child];
    for (const Index column : factor_.supernodes[child].delayed()) {
      count += column < own.first || column >= own.end() ? 1 : 0;
    }
  }
  return count;
}

/// The columns that the children of a node delay and that reach rows of its front beyond its
/// candidates. The others meet only candidates, as the leaves of a hub do, and leave the front with
/// its own columns.
Index DelayPolicy::delayed_past_candidates(const Supernode& node) const {
  Index count = 0;
  for (const Index child : Children(supernodes_, node)) {
    const std::span<const Index> rows = fronts_.rows_in_parent(child);
    const bool reaches_outer_rows = !rows.empty() && rows.back() >= node.ncols;
    count +=
        reaches_outer_rows ? static_cast<Index>(factor_.supernodes[child].delayed().size()) : 0;
  }
  return count;
}

bool DelayPolicy::stops_at(const Supernode& node, Index delayed_in) const {
  if (plan_.most_front_entries != 0 &&
      DenseFront::storage(node.nrow + delayed_in) > plan_.most_front_entries) {
    return true;
  }
  return exceeds_capacity(node, delayed_in) && (!cascade_break_ || plan_.stops_over_capacity);
}

/// Delayed columns that fail front after front are tested, updated and moved in each, and cost the
/// entries that they hold there for few entries of L. Once in some subtree they have cost the
/// budget, the factorization gives way if what the analysis planned beyond the subtree, each
/// planned entry at the cost that it had within, would cost more than the climb has so far and the
/// budget again: a climb near the root, where its columns meet the rows that they pair with, is
/// worth finishing, and one with most of the factor still ahead is not. Each subtree counts alone,
/// so that parallel fronts stop it or not whatever their order.
bool DelayPolicy::count_work(Index s, std::size_t computed, Index again, Index rows) const {
  const std::size_t held = static_cast<std::size_t>(again) * static_cast<std::size_t>(rows);
  if (plan_.most_entries != 0) {
    const std::size_t entries = computed + held;
    const std::size_t total = entries_.fetch_add(entries, std::memory_order_relaxed) + entries;
    const bool outgrows = outgrows_trial(s, entries);
    if (total > plan_.most_entries) {
      if (!counts_on(s, total)) return false;
    } else if (outgrows && !counts_to_end(s, total)) {
      return false;
    }
  }
  if (plan_.most_climbing == 0) return true;
  std::size_t climbed = held;
  for (const Index child : Children(supernodes_, supernodes_[s])) climbed += climbed_below_[child];
  climbed_below_[s] = climbed;
  if (climbed <= plan_.most_climbing) return true;
  const auto within = static_cast<double>(std::max<std::size_t>(planned_below_[s], 1));
  const auto beyond = static_cast<double>(planned_ - std::min(planned_, planned_below_[s]));
  const double ahead = beyond * (within + static_cast<double>(climbed)) / within;
  return ahead <= static_cast<double>(climbed + plan_.most_climbing);
}

/// A factorization past its budget goes on for its counts alone where that is worth its cost: the
/// fronts after s are counted where `finishes_within_plan`, and as long as they stay within
/// `counted_beyond`: delays that reach the root cost more there than that estimate.
bool DelayPolicy::counts_on(Index s, std::size_t total) const {
  if (total - plan_.most_entries > plan_.counted_beyond) return false;
  if (counting_since_.load(std::memory_order_relaxed) != kNone) return true;
  if (!finishes_within_plan(s, total)) return false;
  counting_since_.store(s, std::memory_order_relaxed);
  return true;
}

/// Whether a factorization that may count on past its budget would, at the cost per planned entry
/// that the fronts up to s had, take no more for the fronts after s than the planned factor. Fronts
/// are factored in postorder there, one after another.
bool DelayPolicy::finishes_within_plan(Index s, std::size_t total) const {
  if (plan_.counted_beyond == 0) return false;
  const auto done = static_cast<double>(planned_through_[s]);
  const auto ahead = static_cast<double>(planned_) - done;
  const double rest = ahead * static_cast<double>(total) / std::max(done, 1.0);
  return rest <= static_cast<double>(planned_);
}

/// Whether a factorization that may count on past its budget would, at the cost per planned entry
/// that the fronts up to s had, count to its end within the entries that it may count.
bool DelayPolicy::counts_to_end(Index s, std::size_t total) const {
  if (plan_.counted_beyond == 0) return false;
  const auto done = static_cast<double>(planned_through_[s]);
  const auto ahead = static_cast<double>(planned_) - done;
  const double rest = ahead * static_cast<double>(total) / std::max(done, 1.0);
  return static_cast<double>(total) + rest <=
         static_cast<double>(plan_.most_entries + plan_.counted_beyond);
}

/// The fronts of a subtree that count a share of the budget have shown what the delays cost per
/// planned entry: where the whole planned factor, at that cost, would pass the budget, the trial
/// gives way there rather than near the root, whose fronts hold most of the plan and, with the
/// columns that climb to them, most of its cost. Each subtree counts alone, as the climb does.
bool DelayPolicy::outgrows_trial(Index s, std::size_t entries) const {
  for (const Index child : Children(supernodes_, supernodes_[s])) entries += counted_below_[child];
  counted_below_[s] = entries;
  if (entries < plan_.most_entries / kShownShare) return false;
  const auto within = static_cast<double>(std::max<std::size_t>(planned_below_[s], 1));
  const double whole = static_cast<double>(entries) * static_cast<double>(planned_) / within;
  return whole > static_cast<double>(plan_.most_entries);
}

bool DelayPolicy::outgrows_memory(const Supernode& node, Index delayed_in) const {
  if (!cascade_break_ || !exceeds_capacity(node, delayed_in)) return false;
  const auto bytes =
      static_cast<double>(DenseFront::storage(node.nrow + delayed_in) * sizeof(double));
  return bytes > delayed_front_bytes_;
}

/// A column delayed once often pairs with a row of the parent; columns that fail in front after
/// front, and would more than double a front that gathers them anew, are a cascade, whose every
/// step would test and update them all again.
bool DelayPolicy::cascades(const Supernode& node, Index delayed_in, bool inherited) const {
  if (!cascade_break_ || !exceeds_capacity(node, delayed_in)) return false;
  return !inherited && delayed_in > node.nrow && 2 * delayed_again(node) > delayed_in;
}

/// The delayed columns of different children share no entry, so those that reach rows beyond the
/// candidates pass the test in a front mostly through its own pivots, paired with one of them or
/// lifted by their updates: a front that receives many more than it has columns passes most of
/// them on. Should those more than double a parent that gathers them anew, with whatever its other
/// children delay, the cascade's first step would be its costliest: the front forces them itself,
/// while it is the smaller. A root takes them only once, and a parent that inherits the front
/// keeps them where they stand.
bool DelayPolicy::floods_parent(const Supernode& node, Index delayed_in, bool may_inherit) const {
  if (!cascade_break_ || may_inherit || !exceeds_capacity(node, delayed_in)) return false;
  const Supernode& parent = supernodes_[node.parent];
  return parent.parent != kNone && delayed_past_candidates(node) - 2 * node.ncols > parent.nrow;
}

/// Such a cascade, like a front beyond its memory, forces its pivots.
FrontPivoting DelayPolicy::for_front(const Supernode& node, Index delayed_in, bool inherited,
                                     bool may_inherit) const {
  const bool forces = outgrows_memory(node, delayed_in) || cascades(node, delayed_in, inherited) ||
                      floods_parent(node, delayed_in, may_inherit);
  return {.may_delay = node.parent != kNone && !forces,
          .breaks_cascade = forces,
          .settings = forces ? &cascade_break_pivoting_ : &pivoting_};
}

}  // namespace orvex
