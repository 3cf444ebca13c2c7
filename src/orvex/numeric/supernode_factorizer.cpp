#include "orvex/numeric/supernode_factorizer.h"

#include <optional>

#include "base/environment.h"
#include "base/format.h"
#include "orvex/sparse/diagnostics.h"

namespace orvex {
namespace {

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
    : sources_{symbolic, matrix.values(), factor, workspace.fronts},
      cascade_break_(settings.cascade_break),
      pivoting_(pivoting),
      cascade_break_pivoting_(with_zero_pivot_floor(pivoting, settings.cascade_break_floor)),
      policy_(policy),
      workspace_(workspace),
      factor_(factor),
      trace_(supernode_trace_requested()) {}

Result<void> SupernodeFactorizer::factor_supernode(Index s, Worker& worker) const {
  const Supernode& node = sources_.symbolic.supernodes[s];
  const bool is_root = node.parent == kNone;
  const Index delayed_in = count_delayed_in(node);
  const bool overflows = delayed_in > node.delay_capacity && !is_root;
  if (overflows && !cascade_break_) {
    return failure(DelayBudgetExceeded{static_cast<std::size_t>(s),
                                       static_cast<std::size_t>(delayed_in),
                                       static_cast<std::size_t>(node.delay_capacity)});
  }

  const DenseFront front = workspace_.acquire_front(node.nrow + delayed_in, worker);
  const FrontTask task = worker.new_task(front, node.ncols + delayed_in, !is_root && !overflows);
  list_candidates(node, task.candidates.data());
  assemble_front(sources_, s, front, policy_.parallel, worker.row_scale);
  release_children(node, worker);

  std::optional<Stopwatch> clock;
  if (trace_) clock.emplace();
  const FactoredFront done =
      factor_front(task, overflows ? cascade_break_pivoting_ : pivoting_, policy_, worker.scratch);
  if (clock) print_trace(s, delayed_in, task.may_delay, overflows, done, clock->milliseconds());

  factor_.supernodes[s] =
      worker.keep(task, done, delayed_in, sources_.symbolic.fronts.outer_rows(s));
  workspace_.fronts[s] = front.data;
  if (is_root) workspace_.release_front(front, worker);
  return {};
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

void SupernodeFactorizer::release_children(const Supernode& node, Worker& worker) const {
  for (const Index child : Children(sources_.symbolic.supernodes, node)) {
    workspace_.release_front(sources_.front_of(child), worker);
  }
}

}  // namespace orvex
