#pragma once

#include <atomic>
#include <cstddef>
#include <span>
#include <vector>

#include "orvex/numeric/ldlt_settings.h"
#include "orvex/numeric/numeric_factor.h"
#include "orvex/symbolic/front_structure.h"
#include "orvex/symbolic/supernodes.h"

namespace orvex {

/// What a factorization knows of delayed columns before it starts.
struct DelayPlan {
  std::span<const Index> room;       ///< Per supernode, the delayed columns that its front expects.
  bool stops_over_capacity = false;  ///< A front over its capacity fails the factorization.
  /// If not 0, the entries of L beyond which the delays make the factorization fail, as do those
  /// of a subtree that, at the cost per planned entry that they had there, would take the whole
  /// planned factor beyond them.
  std::size_t most_entries = 0;
  /// If not 0, past `most_entries` the factorization may go on for its counts alone, keeping no
  /// more columns, where the rest of the planned factor, at the cost that the delays have had so
  /// far, would take no more entries than the planned factor, and until it has taken so many more.
  std::size_t counted_beyond = 0;
  /// If not 0, the entries that delayed columns failing again may hold in the fronts of a subtree
  /// before the factorization fails, if the rest of the factor, at the cost per planned entry that
  /// the delays have had in the subtree, would cost more than they did and as much again.
  std::size_t most_climbing = 0;
  /// If not 0, a front whose storage, with the delayed columns that it receives, would pass so many
  /// entries fails the factorization.
  std::size_t most_front_entries = 0;
};

/// How one front treats a candidate that fails the stability test.
struct FrontPivoting {
  bool may_delay = false;       ///< It may go to the parent.
  bool breaks_cascade = false;  ///< The front forces pivots that it would otherwise delay.
  const PivotSettings* settings = nullptr;
};

/// Decides for each front whether the candidates that fail the stability test are delayed to the
/// parent or forced. A front takes every column that its children delay, and delays in turn what
/// it cannot eliminate, unless memory rather than stability must rule, or the columns cascade or
/// would flood a parent that gathers them anew.
class DelayPolicy {
 public:
  /// `pivoting` is the form of `settings.pivoting` that is fitted to this matrix. `factor` holds
  /// the delayed columns of the children by the time a front asks.
  DelayPolicy(std::span<const Supernode> supernodes, const FrontStructure& fronts,
              const NumericFactor& factor, DelayPlan plan, const LdltSettings& settings,
              const PivotSettings& pivoting);

  /// The columns that the children of a node delay.
  [[nodiscard]] Index delayed_in(const Supernode& node) const;
  /// Whether the factorization fails at the node rather than factor its front.
  [[nodiscard]] bool stops_at(const Supernode& node, Index delayed_in) const;
  /// Whether the delayed columns would take the front of the node beyond the memory set for it, so
  /// that it forces every pivot that fails the stability test.
  [[nodiscard]] bool outgrows_memory(const Supernode& node, Index delayed_in) const;
  /// How the front of the node pivots. A front that `inherited` the front of its child carries
  /// that child's delayed columns, which it gathers no more than once. One whose parent
  /// `may_inherit` its front would hand the columns that it delays on in place.
  [[nodiscard]] FrontPivoting for_front(const Supernode& node, Index delayed_in, bool inherited,
                                        bool may_inherit) const;
  /// The room that the analysis expects the front of s to need for delayed columns.
  [[nodiscard]] Index room(Index s) const { return plan_.room[s]; }
  /// Counts the work of the front of s: the entries of L that it `computed`, and those that the
  /// delayed columns which it received and which failed `again` in it held in its `rows`. Whether
  /// the factorization may go on. Fronts factored in parallel count the entries into one sum, and
  /// each subtree its own delays, so that whether it stops does not depend on their order.
  [[nodiscard]] bool count_work(Index s, std::size_t computed, Index again, Index rows) const;
  /// The supernode whose work passed `most_entries`, where the factorization went on for its
  /// counts alone; `kNone` while it keeps its columns.
  [[nodiscard]] Index counting_since() const {
    return counting_since_.load(std::memory_order_relaxed);
  }

 private:
  [[nodiscard]] bool counts_on(Index s, std::size_t total) const;
  [[nodiscard]] bool finishes_within_plan(Index s, std::size_t total) const;
  [[nodiscard]] bool counts_to_end(Index s, std::size_t total) const;
  [[nodiscard]] Index delayed_again(const Supernode& node) const;
  [[nodiscard]] Index delayed_past_candidates(const Supernode& node) const;
  [[nodiscard]] bool cascades(const Supernode& node, Index delayed_in, bool inherited) const;
  [[nodiscard]] bool floods_parent(const Supernode& node, Index delayed_in, bool may_inherit) const;
  [[nodiscard]] bool outgrows_trial(Index s, std::size_t entries) const;

  std::span<const Supernode> supernodes_;
  const FrontStructure& fronts_;
  const NumericFactor& factor_;
  DelayPlan plan_;
  bool cascade_break_;
  double delayed_front_bytes_;
  PivotSettings pivoting_;
  PivotSettings cascade_break_pivoting_;
  mutable std::atomic<std::size_t> entries_{0};
  mutable std::atomic<Index> counting_since_{kNone};
  /// Under either bound, per supernode, the entries of L that the analysis planned for its
  /// subtree, and their sum over all; under `most_climbing`, the entries that delayed columns
  /// failing again held there.
  std::vector<std::size_t> planned_below_;
  std::size_t planned_ = 0;
  /// Under `counted_beyond`, per supernode, the entries planned for it and the supernodes before.
  std::vector<std::size_t> planned_through_;
  mutable std::vector<std::size_t> climbed_below_;
  /// Under `most_entries`, per supernode, the entries that the fronts of its subtree counted.
  mutable std::vector<std::size_t> counted_below_;
};

}  // namespace orvex
