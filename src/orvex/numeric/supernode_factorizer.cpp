#include "orvex/numeric/supernode_factorizer.h"

#include <cstdint>
#include <optional>
#include <utility>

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
/// A leaf with at most so many columns hands its steps to an open parent, so that the updates of
/// many leaves are applied together.
constexpr Index kMostHandingColumns = 16;
/// The steps that an open front collects before they are applied.
constexpr Index kHandedSteps = 64;

bool supernode_trace_requested() {
  static const bool requested = [] {
    const std::string value = base::environment("ORVEX_TRACE_SUPERNODE").value_or("");
    return !value.empty() && value != "0" && value != "off" && value != "false";
  }();
  return requested;
}

void print_trace(Index s, Index delayed_in, const FrontPivoting& pivoting,
                 const FactoredFront& done, double milliseconds) {
  const auto& [factor, counts] = done;
  base::print_error(
      "[sn-trace] sn={} nrow={} exp_ncol={} elim={} n_del_in={} may_del={} cb={} nelim={} "
      "n_del_out={} rook_rescues={} pos={} neg={} zero={} ms={:.3f}\n",
      s, factor.nrow, factor.ncand, factor.ncand, delayed_in, pivoting.may_delay,
      pivoting.breaks_cascade, factor.nelim, factor.ncand - factor.nelim, counts.rook_rescues,
      counts.inertia.positive, counts.inertia.negative, counts.inertia.zero, milliseconds);
}

/// Copies a front into one of lower order that lacks the unused room for delayed columns after its
/// first `kept` rows.
void copy_without_room(DenseFront from, DenseFront to, Index kept) {
  const Index unused = from.n - to.n;
  std::fill_n(to.data, DenseFront::storage(to.n), 0.0);
  for (Index j = 0; j < to.n; ++j) {
    const double* source = from.column(j < kept ? j : j + unused);
    double* target = to.column(j);
    if (j < kept) std::copy(source + j, source + kept, target + j);
    const Index first = std::max(j, kept);
    std::copy(source + first + unused, source + from.n, target + first);
  }
}

/// Whether a front is large enough to be handed on to the parent, and so to its ancestors.
bool may_hand_on(const Supernode& node) { return node.outer_rows() >= kSmallestInheritedFront; }

/// Whether the next supernode is the parent, and its front little more than the block of s, so
/// that it can be eliminated in the front of s if no column is delayed.
bool parent_may_inherit_front(std::span<const Supernode> supernodes, Index s) {
  const Supernode& node = supernodes[s];
  if (node.parent != s + 1) return false;
  const Supernode& parent = supernodes[s + 1];
  if (parent.nrow != node.outer_rows()) return false;
  std::int64_t touched = 0;
  for (const Index child : Children(supernodes, parent)) {
    if (child != s) touched += supernodes[child].outer_rows();
  }
  return touched <= parent.ncols + parent.nrow / kRowsPerTouchedRow &&
         parent.ncols <= kMostInheritingColumns;
}

/// Whether step t of a panel has a nonzero entry of L in the rows.
bool reaches_rows(const PackedPanel& panel, Index t, Range rows) {
  for (Index i = rows.begin; i < rows.end; ++i) {
    if (panel.l[panel.offset(i) + t * kStrip] != 0.0) return true;
  }
  return false;
}

/// Clears the strip of rows from `top` in step u of a panel.
void clear_step(const PackedPanel& panel, Index u, Index top) {
  std::fill_n(panel.l + panel.offset(top) + u * kStrip, kStrip, 0.0);
  std::fill_n(panel.w + panel.offset(top) + u * kStrip, kStrip, 0.0);
}

/// Copies step k of a leaf's panel, from its outer rows on, into step u of its parent's, at the
/// rows of the parent's front that `map` gives.
void copy_step(const PackedPanel& leaf, Index k, Index outer_start, const RowMap& map,
               const PackedPanel& parent, Index u) {
  for (Index i = 0; i < map.size; ++i) {
    const std::size_t from = leaf.offset(outer_start + i) + k * kStrip;
    const std::size_t to = parent.offset(map[i]) + u * kStrip;
    parent.l[to] = leaf.l[from];
    parent.w[to] = leaf.w[from];
  }
  parent.opens_pair[u] = leaf.opens_pair[k];
}

/// Lays out an empty panel of handed steps for the open front of s.
void start_handed_steps(Index s, DenseFront open, HandedSteps& handed) {
  const std::size_t rows = padded(open.n);
  double* room = handed.storage.room_for<double>(2 * kHandedSteps * rows + kHandedSteps);
  handed.panel = {.l = room,
                  .w = room + kHandedSteps * rows,
                  .opens_pair = reinterpret_cast<std::uint8_t*>(room + 2 * kHandedSteps * rows),
                  .depth = kHandedSteps};
  handed.parent = s;
  handed.steps = 0;
}

/// What a subtree holds at most on the stack of blocks, in doubles, as far as the analysis can
/// tell.
struct StackPeaks {
  double inner = 0.0;  ///< Until its front is factored.
  double outer = 0.0;  ///< Also once its contribution block is on the stack.
};

double stack_storage(Index order) {
  constexpr std::size_t kUnit = AlignedBuffer::kAlignment / sizeof(double);
  return static_cast<double>((DenseFront::storage(order) + kUnit - 1) / kUnit * kUnit);
}

}  // namespace

GatheringPlan plan_gathering(const SymbolicFactor& symbolic, double least_saving) {
  const std::span<const Supernode> supernodes = symbolic.supernodes;
  GatheringPlan plan{.of = std::vector(supernodes.size(), Gathering::AtAssembly)};
  std::vector<StackPeaks> peaks(supernodes.size());
  std::vector<double> blocks(supernodes.size());
  double deepest = 0.0;
  for (Index s = 0; s < std::ssize(supernodes); ++s) {
    const Supernode& node = supernodes[s];
    const bool lone = node.ncols == 1 && node.first_child == kNone;
    blocks[s] = lone || node.parent == kNone ? 0.0 : stack_storage(node.outer_rows());
    double held = 0.0;
    double at_assembly = 0.0;
    double as_made = 0.0;
    bool inherits = false;
    for (const Index child : Children(supernodes, node)) {
      at_assembly = std::max(at_assembly, held + peaks[child].outer);
      held += blocks[child];
      // The front opens once the first child is factored.
      as_made = std::max(as_made, peaks[child].inner + (child == node.first_child ? 0.0 : 1.0) *
                                                           stack_storage(node.nrow));
      inherits |= parent_may_inherit_front(supernodes, child);
    }
    as_made = std::max(as_made, stack_storage(node.nrow));
    if (node.first_child != kNone && !inherits && least_saving * as_made < at_assembly) {
      plan.of[s] = Gathering::AsMade;
    }
    peaks[s].inner = plan.of[s] == Gathering::AsMade ? as_made : at_assembly;
    peaks[s].outer = std::max(peaks[s].inner, blocks[s]);
    if (node.parent == kNone) deepest = std::max(deepest, peaks[s].outer);
  }
  plan.stack_size = static_cast<std::size_t>(deepest);
  return plan;
}

SupernodeFactorizer::SupernodeFactorizer(const CscMatrix& matrix, const SymbolicFactor& symbolic,
                                         std::span<const Gathering> gathering, DelayPlan delays,
                                         const LdltSettings& settings,
                                         const PivotSettings& pivoting, const UpdatePolicy& policy,
                                         FactorWorkspace& workspace, NumericFactor& factor,
                                         GatheringTurns* turns, RoundingDoubt* doubt,
                                         bool keeps_columns)
    : sources_{*policy.kernels, symbolic, matrix.values(), factor, workspace.blocks},
      gathering_(gathering),
      delays_(symbolic.supernodes, symbolic.fronts, factor, delays, settings, pivoting),
      pivoting_(pivoting),
      policy_(policy),
      workspace_(workspace),
      factor_(factor),
      turns_(turns),
      doubt_(doubt),
      keeps_columns_(keeps_columns),
      trace_(supernode_trace_requested()) {}

Result<void> SupernodeFactorizer::factor_supernodes(Range supernodes, Worker& worker) const {
  for (Index s = supernodes.begin; s < supernodes.end;) {
    const std::size_t entries = worker.statistics.factor_nnz;
    const Supernode& node = supernode(s);
    Index delayed_in = 0;
    if (factor_without_front(s, worker)) {
      ++s;
      if (!delays_.count_work(s - 1, worker.statistics.factor_nnz - entries, 0, 0)) {
        return failure(over_budget(s - 1, delayed_in));
      }
    } else {
      delayed_in = delays_.delayed_in(node);
      if (delays_.stops_at(node, delayed_in)) return failure(over_budget(s, delayed_in));
      bool within_budget = true;
      s = factor_chain({s, supernodes.end}, delayed_in, worker, within_budget);
      if (!within_budget) return failure(over_budget(s - 1, delayed_in));
    }
  }
  return {};
}

/// Counts the work of the front of s, factored since `entries`: the entries of L that it computed,
/// and, where it `tested` the delayed columns that it received, the entries that those of them
/// which fail again held in it. A column delayed once mostly meets its partner in the parent; those
/// that climb a chain of fronts, tested and updated and failing in each, cost much work for few
/// entries of L. Whether the factorization may go on.
bool SupernodeFactorizer::count_work(Index s, std::size_t& entries, Index rows, bool tested,
                                     Worker& worker) const {
  const std::size_t computed = worker.statistics.factor_nnz - entries;
  entries = worker.statistics.factor_nnz;
  const Supernode& node = supernode(s);
  std::size_t again = 0;
  if (tested) {
    for (const Index column : factor_.supernodes[s].delayed()) {
      again += column < node.first || column >= node.end() ? 1 : 0;
    }
  }
  return delays_.count_work(s, computed, static_cast<Index>(again), rows);
}

std::optional<DelayBudgetExceeded> SupernodeFactorizer::passed_budget() const {
  const Index s = delays_.counting_since();
  if (s == kNone) return std::nullopt;
  return over_budget(s, delays_.delayed_in(supernode(s)));
}

DelayBudgetExceeded SupernodeFactorizer::over_budget(Index s, Index delayed_in) const {
  return {static_cast<std::size_t>(s), static_cast<std::size_t>(delayed_in),
          static_cast<std::size_t>(supernode(s).delay_capacity)};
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
  count_doubt(s, worker);
  workspace_.blocks[s] = {};
  hand_on(s, {}, worker);
  return true;
}

/// Factors the first supernode, and in the same front as many of its ancestors as can inherit it.
/// Returns the supernode after the last of them.
Index SupernodeFactorizer::factor_chain(Range supernodes, Index delayed_in, Worker& worker,
                                        bool& within_budget) const {
  Index s = supernodes.begin;
  std::size_t entries = worker.statistics.factor_nnz;
  if (hands_steps_on(s)) {
    factor_leaf(s, worker);
    within_budget = count_work(s, entries, supernode(s).nrow + delayed_in, true, worker);
    return s + 1;
  }
  const Supernode& node = supernode(s);
  const DenseFront storage = gathered_front(s, delayed_in, worker);
  const bool hands_on = may_hand_on(node);
  LazyFront front(storage, hands_on ? storage.n : node.ncols + delayed_in, pivoting_.use_fma,
                  policy_, worker.scratch);
  eliminate(s, delayed_in, front, worker);
  within_budget = count_work(s, entries, storage.n, true, worker);
  // The budget is counted front by front: a chain may pass delayed columns on through many.
  while (within_budget && hands_on && s + 1 < supernodes.end &&
         parent_can_inherit_front(s, front)) {
    const auto carried = static_cast<Index>(factor_.supernodes[s].delayed().size());
    const Index delayed = delays_.delayed_in(supernode(++s));
    inherit_front(s, delayed, delayed - carried, front, worker);
    Carried kind = Carried::Joined;
    if (delayed == carried) {
      const bool defers = s + 1 < supernodes.end && parent_will_inherit_front(s, carried);
      kind = defers ? Carried::Deferred : Carried::Tested;
    }
    const Index rows = front.remaining();
    eliminate(s, delayed, front, worker, kind);
    // Deferred columns wait untested for the next front.
    within_budget = count_work(s, entries, rows, kind != Carried::Deferred, worker);
  }
  front.finish();
  hand_on(s, storage, worker);
  return s + 1;
}

/// The front of s with everything added that it receives from its children. A front that took its
/// children's blocks as they were made is factored where it lies, unless its parent does the same:
/// then the parent's front may open above it on the stack, and the front goes to the buffer.
DenseFront SupernodeFactorizer::gathered_front(Index s, Index delayed_in, Worker& worker) const {
  const Supernode& node = supernode(s);
  const bool parent_gathers_as_made =
      node.parent != kNone && gathering_[node.parent] == Gathering::AsMade;
  if (takes_turns(s)) close_gathering(s, worker);
  if (worker.handed.parent == s) apply_handed_steps(worker);
  const Index order = node.nrow + delayed_in;
  const DenseFront open = std::exchange(workspace_.open_fronts[s], {});
  if (open.n == order && !parent_gathers_as_made) {
    base::check(workspace_.open_delayed[s] == delayed_in,
                "an open front lost track of its delayed columns");
    return workspace_.make_current(open, worker);
  }
  const DenseFront front = workspace_.current_front(order, worker, !parent_gathers_as_made);
  if (open.n > 0) {
    close_open_front(s, open, front, worker);
  } else {
    assemble_front(sources_, s, front, policy_.parallel, worker);
    release_children(node, worker);
  }
  return front;
}

/// Factors the front of s. If it inherited the front of its last child, that child's delayed
/// columns stand at its head, as `carried` columns.
void SupernodeFactorizer::eliminate(Index s, Index delayed_in, LazyFront& front, Worker& worker,
                                    std::optional<Carried> carried) const {
  const Supernode& node = supernode(s);
  const bool may_inherit = parent_may_inherit_front(sources_.symbolic.supernodes, s);
  const FrontPivoting pivoting = delays_.for_front(
      node, delayed_in, carried.has_value() && carried != Carried::Joined, may_inherit);
  FrontTask task = worker.new_task(front.remaining(), node.ncols + delayed_in, pivoting.may_delay);
  list_candidates(node, task.candidates.data(), carried.has_value());
  task.delayed_in = delayed_in;
  if (carried == Carried::Deferred && pivoting.may_delay) {
    task.deferred = delayed_in;
  } else if (carried) {
    task.carried = delayed_in;
  }

  std::optional<Stopwatch> clock;
  if (trace_) clock.emplace();
  const FactoredFront done = factor_front(front, task, *pivoting.settings);
  if (clock) print_trace(s, delayed_in, pivoting, done, clock->milliseconds());
  const auto forced = static_cast<std::size_t>(done.counts.forced);
  if (pivoting.breaks_cascade) {
    worker.statistics.cascade_break_forced += forced;
  } else {
    worker.statistics.root_forced += forced;  // Only a root may not delay without breaking.
  }
  factor_.supernodes[s] =
      worker.keep(task, done, delayed_in, sources_.symbolic.fronts.outer_rows(s),
                  keeps_columns_ && delays_.counting_since() == kNone);
  count_doubt(s, worker);
}

/// Counts the pivots of s in doubt before the next task writes over its columns.
void SupernodeFactorizer::count_doubt(Index s, Worker& worker) const {
  if (doubt_ != nullptr) worker.doubtful += doubt_->add(factor_.supernodes[s]);
}

/// The parent keeps the columns that s delays where they stand, at the head of the front. Those of
/// its other children take the rows and columns of as many pivots that the front has eliminated, if
/// s is the last child, which a front gathered anew would take in last.
bool SupernodeFactorizer::parent_can_inherit_front(Index s, const LazyFront& front) const {
  if (!parent_may_inherit_front(sources_.symbolic.supernodes, s)) return false;
  const auto carried = static_cast<Index>(factor_.supernodes[s].delayed().size());
  const Supernode& parent = supernode(s + 1);
  const Index delayed_in = delays_.delayed_in(parent);
  if (delays_.stops_at(parent, delayed_in)) return false;
  if (delayed_in == carried) return true;
  if (!policy_.joins_delays) return false;
  Index last = kNone;
  for (const Index child : Children(sources_.symbolic.supernodes, parent)) last = child;
  return last == s && delayed_in - carried <= front.head();
}

/// Whether the parent of s is sure to inherit its front, whichever of its candidates s delays. The
/// columns that s carries can then wait for the parent's test: in the same front, the order of
/// elimination changes no work, and the parent tests them with the pivots of s behind them.
bool SupernodeFactorizer::parent_will_inherit_front(Index s, Index carried) const {
  if (!parent_may_inherit_front(sources_.symbolic.supernodes, s)) return false;
  const Supernode& parent = supernode(s + 1);
  for (const Index child : Children(sources_.symbolic.supernodes, parent)) {
    if (child != s && !factor_.supernodes[child].delayed().empty()) return false;
  }
  const Index most_delayed = carried + supernode(s).ncols;
  return !delays_.stops_at(parent, most_delayed) && !delays_.outgrows_memory(parent, most_delayed);
}

void SupernodeFactorizer::inherit_front(Index s, Index delayed, Index joining, LazyFront& front,
                                        Worker& worker) const {
  if (joining > 0) {
    front.take_in_lines(joining);
    worker.statistics.joined_delayed += static_cast<std::size_t>(joining);
  }
  const DenseFront spare = workspace_.acquire_front(supernode(s).nrow, worker);
  assemble_in_place(sources_, s, front, spare, delayed, worker);
  workspace_.release_front(spare, worker);
  release_children(supernode(s), worker);
}

/// The candidates in the order of the front's rows: its own columns before the delayed ones, or
/// after them if it inherited them.
void SupernodeFactorizer::list_candidates(const Supernode& node, Index* candidates,
                                          bool inherited) const {
  const auto list_own = [&] {
    for (Index j = node.first; j < node.end(); ++j) *candidates++ = j;
  };
  if (!inherited) list_own();
  for (const Index child : Children(sources_.symbolic.supernodes, node)) {
    for (const Index column : factor_.supernodes[child].delayed()) *candidates++ = column;
  }
  if (inherited) list_own();
}

void SupernodeFactorizer::release_children(const Supernode& node, Worker& worker) const {
  for (const Index child : Children(sources_.symbolic.supernodes, node)) {
    release_block_of(child, worker);
  }
}

/// Gives back the block of a child once its parent has added it.
void SupernodeFactorizer::release_block_of(Index child, Worker& worker) const {
  const DenseFront block = std::exchange(workspace_.blocks[child], {});
  const std::vector<double>& delayed_only = workspace_.delayed_only[child];
  if (block.n == 0) return;
  if (block.data == delayed_only.data()) {
    worker.let_go(delayed_only.size());
  } else {
    workspace_.release_block(block, worker);
  }
}

/// Passes what s leaves in the last rows of its factored front, or forms for a lone column, to
/// the parent: at once if the parent is open, and otherwise as a block of its own. The front is
/// done with then.
void SupernodeFactorizer::hand_on(Index s, DenseFront front, Worker& worker) const {
  const Index parent = supernode(s).parent;
  if (parent == kNone) return workspace_.release_current_front(front, worker);
  if (gathering_[parent] == Gathering::AtAssembly) {
    if (front.n > 0) workspace_.blocks[s] = contribution_block(s, front, worker);
    return;
  }
  hand_on_to_open_front(s, front, worker);
}

/// Adds what s hands on to the open front of its parent: at once, or in its turn if workers share
/// the children of the parent. A block made out of turn waits.
void SupernodeFactorizer::hand_on_to_open_front(Index s, DenseFront front, Worker& worker) const {
  const bool in_turn = takes_turns(supernode(s).parent);
  if (in_turn && !takes_turn_for(s, worker)) return wait_for_turn(s, front, worker);
  add_to_open_front(s, front, worker);
  workspace_.release_current_front(front, worker);
  if (in_turn) added_in_turn(s, worker);
}

void SupernodeFactorizer::add_to_open_front(Index s, DenseFront block, Worker& worker) const {
  const Index parent = supernode(s).parent;
  const auto delayed = static_cast<Index>(factor_.supernodes[s].delayed().size());
  if (worker.handed.parent == parent) apply_handed_steps(worker);
  const DenseFront open = open_front(parent, delayed, worker);
  Index& delayed_before = workspace_.open_delayed[parent];
  add_child_block(sources_, s, block, open, delayed_before, policy_.parallel);
  delayed_before += delayed;
}

std::size_t SupernodeFactorizer::runner(const Worker& worker) const {
  return static_cast<std::size_t>(&worker - workspace_.workers.data());
}

/// Whether the worker holds, or now takes, the turn of the parent of s and s is the child that the
/// parent expects. A worker keeps a turn while it makes the children that come next.
bool SupernodeFactorizer::takes_turn_for(Index s, Worker& worker) const {
  const Index parent = supernode(s).parent;
  if (!turns_->holds(parent, runner(worker))) {
    if (!turns_->try_take(parent, runner(worker))) return false;
    add_waiting_blocks(parent, worker);
  }
  if (turns_->next(parent) == s) return true;
  pass_turn(parent, worker);
  return false;
}

/// Moves the parent of s on to the next child, whose block may already wait.
void SupernodeFactorizer::added_in_turn(Index s, Worker& worker) const {
  const Index parent = supernode(s).parent;
  turns_->advance(parent);
  add_waiting_blocks(parent, worker);
}

void SupernodeFactorizer::wait_for_turn(Index s, DenseFront front, Worker& worker) const {
  workspace_.blocks[s] = front.n > 0 ? contribution_block(s, front, worker) : DenseFront{};
  turns_->mark_ready(s);
  const Index parent = supernode(s).parent;
  if (turns_->try_take(parent, runner(worker))) pass_turn(parent, worker);
}

/// With the turn of s, adds the blocks of its children that are ready, in order.
void SupernodeFactorizer::add_waiting_blocks(Index s, Worker& worker) const {
  while (turns_->next_is_ready(s)) {
    const Index child = turns_->next(s);
    add_to_open_front(child, workspace_.blocks[child], worker);
    release_block_of(child, worker);
    turns_->advance(s);
  }
}

/// Adds what is ready and gives the turn of s back. A block that became ready meanwhile would
/// otherwise wait for nobody, so the worker then takes the turn again.
void SupernodeFactorizer::pass_turn(Index s, Worker& worker) const {
  do {
    add_waiting_blocks(s, worker);
    if (worker.handed.parent == s) apply_handed_steps(worker);
    turns_->give_back(s, runner(worker));
  } while (turns_->next_is_ready(s) && turns_->try_take(s, runner(worker)));
}

/// Adds the last blocks that s is to take before its front is factored. Every worker that made one
/// of its children gave the turn back before its task ended, unless it is this worker.
void SupernodeFactorizer::close_gathering(Index s, Worker& worker) const {
  if (!turns_->holds(s, runner(worker))) turns_->take(s, runner(worker));
  add_waiting_blocks(s, worker);
  base::check(turns_->next(s) == kNone, "a child's block was never added to the open front");
  turns_->give_back(s, runner(worker));
}

void SupernodeFactorizer::pass_held_turns(Worker& worker) const {
  const std::size_t own = runner(worker);
  while (!turns_->held(own).empty()) pass_turn(turns_->held(own).back(), worker);
}

/// The open front of s, opened or grown to take `delayed` more columns. It opens with the room
/// that the latest factorization needed, and grows by at least that much again, so that few
/// children copy it.
DenseFront& SupernodeFactorizer::open_front(Index s, Index delayed, Worker& worker) const {
  DenseFront& open = workspace_.open_fronts[s];
  Index& held = workspace_.open_delayed[s];
  const Index nrow = supernode(s).nrow;
  if (open.n == 0) {
    held = 0;
    open = workspace_.acquire_block(nrow + std::max(delayed, delays_.room(s)), worker);
    assemble_entries(sources_, s, open, policy_.parallel, worker);
  } else if (const Index room = open.n - nrow; held + delayed > room) {
    open = grown_front(s, open, std::max(held + delayed - room, room), worker);
  }
  return open;
}

/// Whether s is a small leaf whose parent takes its children's blocks as they are made. A handed
/// step sums as the block would only without fused multiply-adds.
bool SupernodeFactorizer::hands_steps_on(Index s) const {
  const Supernode& node = supernode(s);
  return node.parent != kNone && gathering_[node.parent] == Gathering::AsMade &&
         node.first_child == kNone && node.ncols <= kMostHandingColumns && !trace_ &&
         !pivoting_.use_fma;
}

/// Eliminates a small leaf in a front whose outer columns are written only if the pivoting reads
/// them. If it does not, the block of the leaf is −L·Wᵀ. When a single step reaches the outer rows,
/// that step goes to the parent instead, which then sums exactly as it would have summed the block:
/// its blocks in the children's order, each entry less one rounded product. So among workers that
/// share the children, only the holder of the parent's turn hands a step on.
void SupernodeFactorizer::factor_leaf(Index s, Worker& worker) const {
  const Supernode& node = supernode(s);
  const DenseFront storage = workspace_.current_front(node.nrow, worker);
  const Index written = std::min(node.nrow, padded(node.ncols));
  assemble_leaf_columns(sources_, s, storage, written, worker);
  LazyFront front(storage, node.ncols, pivoting_.use_fma, policy_, worker.scratch);
  front.leave_unwritten_from(written);
  eliminate(s, 0, front, worker);
  if (front.untouched_beyond_candidates() && factor_.supernodes[s].delayed().empty() &&
      steps_reaching_outer_rows(s, front) <= 1 &&
      (!takes_turns(node.parent) || takes_turn_for(s, worker))) {
    hand_steps_on(s, front, storage, worker);
    workspace_.release_current_front(storage, worker);
    if (takes_turns(node.parent)) added_in_turn(s, worker);
  } else {
    front.finish();
    hand_on(s, storage, worker);
  }
}

Index SupernodeFactorizer::steps_reaching_outer_rows(Index s, const LazyFront& front) const {
  const Supernode& node = supernode(s);
  Index reaching = 0;
  for (Index t = 0; t < front.pending_steps(); ++t) {
    reaching += reaches_rows(front.panel(), t, {node.ncols, node.nrow}) ? 1 : 0;
  }
  return reaching;
}

void SupernodeFactorizer::hand_steps_on(Index s, const LazyFront& front, DenseFront storage,
                                        Worker& worker) const {
  const Supernode& node = supernode(s);
  HandedSteps& handed = worker.handed;
  const PackedPanel& steps = front.panel();
  const Index count = front.pending_steps();
  if (handed.parent != kNone &&
      (handed.parent != node.parent || handed.steps + count > kHandedSteps)) {
    apply_handed_steps(worker);
  }
  const DenseFront open = open_front(node.parent, 0, worker);
  // The outer columns that share a strip with the candidates may have been brought up to date,
  // with their rows of W cleared; the others hold zeros.
  if (front.last_line_updated() >= node.ncols) {
    add_child_columns(sources_, s, storage, open, {0, front.last_line_updated() + 1 - node.ncols});
  }
  if (handed.parent == kNone) start_handed_steps(node.parent, open, handed);
  const std::span<const Index> rows = sources_.symbolic.fronts.rows_in_parent(s);
  const RowMap map{rows.data(), static_cast<Index>(rows.size()), supernode(node.parent).ncols,
                   open.n - supernode(node.parent).nrow};
  const auto reaches_outer_rows = [&](Index t) {
    return reaches_rows(steps, t, {node.ncols, node.nrow});
  };
  // A slot must be zero in the rows that the leaf does not reach. If it reaches every row from its
  // first on, only the strips outside those rows are cleared.
  const bool reaches_all = map.size > 0 && map.size == open.n - map[0];
  const auto clears_strip = [&](Index top) {
    return !reaches_all || top < map[0] || top + kStrip > open.n;
  };
  const PackedPanel& target = handed.panel;
  for (Index t = 0; t < count; ++t) {
    // A step whose column of L is zero in the outer rows changes nothing there. The two steps of
    // a 2×2 pivot go together.
    const Index width = steps.opens_pair[t] != 0 ? 2 : 1;
    if (!reaches_outer_rows(t) && (width == 1 || !reaches_outer_rows(t + 1))) {
      t += width - 1;
      continue;
    }
    for (Index k = t; k < t + width; ++k) {
      const Index u = handed.steps++;
      for (Index top = 0; top < padded(open.n); top += kStrip) {
        if (clears_strip(top)) clear_step(target, u, top);
      }
      copy_step(steps, k, node.ncols, map, target, u);
    }
    t += width - 1;
  }
}

void SupernodeFactorizer::apply_handed_steps(Worker& worker) const {
  HandedSteps& handed = worker.handed;
  if (handed.parent == kNone) return;
  const Kernels::Updates& update =
      pivoting_.use_fma ? policy_.kernels->fused : policy_.kernels->rounded;
  if (handed.steps > 0) {
    update_trailing_columns(workspace_.open_fronts[handed.parent], handed.panel, 0, handed.steps,
                            update, policy_);
  }
  handed.parent = kNone;
  handed.steps = 0;
}

/// The open front of s with `extra` more rows for delayed columns, which start out as zeros.
DenseFront SupernodeFactorizer::grown_front(Index s, DenseFront front, Index extra,
                                            Worker& worker) const {
  const DenseFront old = front;
  const DenseFront grown = workspace_.acquire_front(front.n + extra, worker);
  std::fill_n(grown.data, DenseFront::storage(grown.n), 0.0);
  const Index gap = front.n - supernode(s).outer_rows();
  const auto place = [&](Index i) { return i < gap ? i : i + extra; };
  for (Index j = 0; j < old.n; ++j) {
    const double* source = old.column(j);
    double* target = grown.column(place(j));
    if (j < gap) std::copy(source + j, source + gap, target + j);
    const Index first = std::max(j, gap);
    std::copy(source + first, source + old.n, target + first + extra);
  }
  workspace_.release_block(old, worker);
  return grown;
}

/// The block of a leaf that eliminated none of its columns, whose other rows and columns hold zeros
/// that its parent need not add: only its columns, as the first ones of a front of that order.
DenseFront SupernodeFactorizer::delayed_columns_only(Index s, DenseFront front, Index order,
                                                     Worker& worker) const {
  const Index offset = front.n - order;
  const auto delayed = static_cast<Index>(factor_.supernodes[s].delayed().size());
  std::vector<double>& storage = workspace_.delayed_only[s];
  const auto top = static_cast<std::size_t>(strip_start(delayed));
  storage.assign(delayed * (padded(order) - top) + top * (top + kStrip) / 2, 0.0);
  worker.hold(storage.size());
  const DenseFront block{storage.data(), order};
  for (Index j = 0; j < delayed; ++j) {
    const double* source = front.column(offset + j) + offset;
    std::copy(source + j, source + order, block.column(j) + j);
  }
  workspace_.release_current_front(front, worker);
  return block;
}

/// Moves the open front of s into `front`, which has just the room for its delayed columns.
void SupernodeFactorizer::close_open_front(Index s, DenseFront open, DenseFront front,
                                           Worker& worker) const {
  base::check(workspace_.open_delayed[s] == front.n - supernode(s).nrow,
              "an open front lost track of its delayed columns");
  if (open.n == front.n) {
    std::copy_n(open.data, DenseFront::storage(open.n), front.data);
  } else {
    copy_without_room(open, front, supernode(s).ncols + workspace_.open_delayed[s]);
  }
  workspace_.release_block(open, worker);
}

/// The trailing block of a factored front, and the front given back. A parent that is assembled
/// next reads the block where it lies; any other finds it in storage of its own.
DenseFront SupernodeFactorizer::contribution_block(Index s, DenseFront front,
                                                   Worker& worker) const {
  const Index order =
      static_cast<Index>(factor_.supernodes[s].delayed().size()) + supernode(s).outer_rows();
  if (order == 0) {
    workspace_.release_current_front(front, worker);
    return {};
  }
  if (eliminated_nothing(sources_, s)) return delayed_columns_only(s, front, order, worker);
  if (const auto tail = workspace_.keep_tail(front, strip_start(front.n - order), worker)) {
    return *tail;
  }
  const Index parent = supernode(s).parent;
  if (parent == s + 1 && workspace_.workers.size() == 1) {
    return workspace_.hold_block(s, front, order, worker);
  }
  return workspace_.move_block(front, order, worker);
}

}  // namespace orvex
