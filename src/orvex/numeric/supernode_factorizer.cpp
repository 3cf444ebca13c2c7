#include "orvex/numeric/supernode_factorizer.h"

#include <cstdint>
#include <optional>

#include "base/environment.h"
#include "base/format.h"
#include "orvex/sparse/diagnostics.h"

namespace orvex {
namespace {

/// Handing a front on to the parent pays from this order on, if the parent's other children reach
/// at most one in so many of its rows.
constexpr Index kSmallestInheritedFront = 48;
constexpr Index kRowsPerTouchedRow = 8;
/// A parent with more columns fills a panel by itself.
constexpr Index kMostInheritingColumns = 64;

bool supernode_trace_requested() {
  static const bool requested = [] {
    const std::string value = base::environment("ORVEX_TRACE_SUPERNODE").value_or("");
    return !value.empty() && value != "0" && value != "off" && value != "false";
  }();
  return requested;
}

void print_trace(Index s, Index delayed_in, bool may_delay, bool cascade_break,
                 const FactoredFront& done, double milliseconds) {
  const auto& [factor, counts] = done;
  base::print_error(
      "[sn-trace] sn={} nrow={} exp_ncol={} elim={} n_del_in={} may_del={} cb={} nelim={} "
      "n_del_out={} rook_rescues={} pos={} neg={} zero={} ms={:.3f}\n",
      s, factor.nrow, factor.ncand, factor.ncand, delayed_in, may_delay, cascade_break,
      factor.nelim, factor.ncand - factor.nelim, counts.rook_rescues, counts.inertia.positive,
      counts.inertia.negative, counts.inertia.zero, milliseconds);
}

/// A root takes any number of delayed columns.
bool exceeds_capacity(const Supernode& node, Index delayed_in) {
  return delayed_in > node.delay_capacity && node.parent != kNone;
}

PivotSettings with_zero_pivot_floor(PivotSettings pivoting, std::optional<double> floor) {
  pivoting.zero_pivot_policy = floor ? ZeroPivotPolicy::ForceToFloor : ZeroPivotPolicy::CountAsZero;
  pivoting.zero_pivot_floor = floor.value_or(0.0);
  return pivoting;
}

}  // namespace

SupernodeFactorizer::SupernodeFactorizer(const CscMatrix& matrix, const SymbolicFactor& symbolic,
                                         const LdltSettings& settings,
                                         const PivotSettings& pivoting, const UpdatePolicy& policy,
                                         FactorWorkspace& workspace, NumericFactor& factor)
    : sources_{*policy.kernels, symbolic, matrix.values(), factor, workspace.fronts},
      cascade_break_(settings.cascade_break),
      pivoting_(pivoting),
      cascade_break_pivoting_(with_zero_pivot_floor(pivoting, settings.cascade_break_floor)),
      policy_(policy),
      workspace_(workspace),
      factor_(factor),
      trace_(supernode_trace_requested()) {}

Result<void> SupernodeFactorizer::factor_supernodes(Range supernodes, Worker& worker) const {
  for (Index s = supernodes.begin; s < supernodes.end;) {
    if (factor_without_front(s, worker)) {
      ++s;
      continue;
    }
    const Supernode& node = supernode(s);
    const Index delayed_in = count_delayed_in(node);
    if (exceeds_capacity(node, delayed_in) && !cascade_break_) {
      return failure(DelayBudgetExceeded{static_cast<std::size_t>(s),
                                         static_cast<std::size_t>(delayed_in),
                                         static_cast<std::size_t>(node.delay_capacity)});
    }
    s = factor_chain({s, supernodes.end}, delayed_in, worker);
  }
  return {};
}

/// Most supernodes of a typical KKT matrix are leaves of one column. If its pivot is acceptable,
/// such a column needs no front: the parent forms the contribution block as it adds it.
bool SupernodeFactorizer::factor_without_front(Index s, Worker& worker) const {
  const Supernode& node = supernode(s);
  if (node.ncols > 1 || node.first_child != kNone || trace_) return false;
  const FrontTask task = worker.new_task(node.nrow, 1, true);
  const std::optional<FactoredFront> done =
      factor_lone_column(assemble_lone_column(sources_, s, worker), task.factor_storage, pivoting_);
  if (!done) return false;
  task.candidates.front() = node.first;
  factor_.supernodes[s] = worker.keep(task, *done, 0, sources_.symbolic.fronts.outer_rows(s));
  workspace_.fronts[s] = {};
  return true;
}

/// Factors the first supernode, and in the same front as many of its ancestors as can inherit it.
/// Returns the supernode after the last of them.
Index SupernodeFactorizer::factor_chain(Range supernodes, Index delayed_in, Worker& worker) const {
  Index s = supernodes.begin;
  const Supernode& node = supernode(s);
  const DenseFront storage = workspace_.acquire_front(node.nrow + delayed_in, worker);
  assemble_front(sources_, s, storage, policy_.parallel, worker);
  release_children(node, worker);

  const bool may_hand_on = node.outer_rows() >= kSmallestInheritedFront;
  LazyFront front(storage, may_hand_on ? storage.n : node.ncols + delayed_in, pivoting_.use_fma,
                  policy_, worker.scratch);
  eliminate(s, delayed_in, front, worker);
  while (may_hand_on && s + 1 < supernodes.end && parent_can_inherit_front(s)) {
    inherit_front(++s, front, worker);
    eliminate(s, 0, front, worker);
  }
  front.finish();
  workspace_.fronts[s] = storage;
  if (supernode(s).parent == kNone) workspace_.release_front(storage, worker);
  return s + 1;
}

void SupernodeFactorizer::eliminate(Index s, Index delayed_in, LazyFront& front,
                                    Worker& worker) const {
  const Supernode& node = supernode(s);
  const bool cascade_break = exceeds_capacity(node, delayed_in);
  const bool may_delay = node.parent != kNone && !cascade_break;
  const FrontTask task = worker.new_task(front.remaining(), node.ncols + delayed_in, may_delay);
  list_candidates(node, task.candidates.data());

  std::optional<Stopwatch> clock;
  if (trace_) clock.emplace();
  const FactoredFront done =
      factor_front(front, task, cascade_break ? cascade_break_pivoting_ : pivoting_);
  if (clock) print_trace(s, delayed_in, may_delay, cascade_break, done, clock->milliseconds());
  factor_.supernodes[s] =
      worker.keep(task, done, delayed_in, sources_.symbolic.fronts.outer_rows(s));
}

/// Whether the next supernode is the parent, and its front little more than the block of s.
bool SupernodeFactorizer::parent_can_inherit_front(Index s) const {
  if (supernode(s).parent != s + 1) return false;
  const Supernode& parent = supernode(s + 1);
  if (parent.nrow != supernode(s).outer_rows() || count_delayed_in(parent) > 0) return false;
  std::int64_t touched = 0;
  for (const Index child : Children(sources_.symbolic.supernodes, parent)) {
    if (child != s) touched += supernode(child).outer_rows();
  }
  return touched <= parent.ncols + parent.nrow / kRowsPerTouchedRow &&
         parent.ncols <= kMostInheritingColumns;
}

void SupernodeFactorizer::inherit_front(Index s, LazyFront& front, Worker& worker) const {
  const DenseFront spare = workspace_.acquire_front(supernode(s).nrow, worker);
  assemble_in_place(sources_, s, front, spare, worker);
  workspace_.release_front(spare, worker);
  release_children(supernode(s), worker, s - 1);
}

Index SupernodeFactorizer::count_delayed_in(const Supernode& node) const {
  Index count = 0;
  for (const Index child : Children(sources_.symbolic.supernodes, node)) {
    count += static_cast<Index>(factor_.supernodes[child].delayed().size());
  }
  return count;
}

void SupernodeFactorizer::list_candidates(const Supernode& node, Index* candidates) const {
  for (Index j = node.first; j < node.end(); ++j) *candidates++ = j;
  for (const Index child : Children(sources_.symbolic.supernodes, node)) {
    for (const Index column : factor_.supernodes[child].delayed()) *candidates++ = column;
  }
}

void SupernodeFactorizer::release_children(const Supernode& node, Worker& worker,
                                           Index kept) const {
  for (const Index child : Children(sources_.symbolic.supernodes, node)) {
    const DenseFront front = workspace_.fronts[child];
    if (child != kept && front.n > 0) workspace_.release_front(front, worker);
  }
}

}  // namespace orvex
