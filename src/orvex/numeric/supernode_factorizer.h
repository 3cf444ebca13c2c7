#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "orvex/numeric/assembly.h"
#include "orvex/numeric/delay_policy.h"
#include "orvex/numeric/gathering_turns.h"
#include "orvex/numeric/ldlt_settings.h"
#include "orvex/numeric/workspace.h"

namespace orvex {

/// How a front receives the contribution blocks of its children.
enum class Gathering : std::uint8_t {
  AtAssembly,  ///< Each child keeps its block until the front is assembled.
  AsMade,      ///< The front opens with its first child and adds each block as soon as it is made.
};

struct GatheringPlan {
  std::vector<Gathering> of;  ///< Per supernode.
  std::size_t stack_size =
      0;  ///< The most doubles that the stack of blocks holds, if no column is delayed.
};

/// The gathering that keeps the stack of blocks low: a front whose children would together hold
/// more in blocks than it takes itself takes them as they are made, if that divides what the
/// subtree holds by at least `least_saving`.
[[nodiscard]] GatheringPlan plan_gathering(const SymbolicFactor& symbolic,
                                           double least_saving = 1.0);

/// Assembles and factors supernodes during one numeric factorization. Supernodes neither of which
/// descends from the other may be factored at the same time by different workers, if the children
/// of fronts that gather `AsMade` take their turns.
class SupernodeFactorizer {
 public:
  /// `pivoting` is the form of `settings.pivoting` that is fitted to this matrix. The children of a
  /// front that gathers `AsMade` must be factored by one worker, in order, unless `turns` says
  /// that they share it.
  SupernodeFactorizer(const CscMatrix& matrix, const SymbolicFactor& symbolic,
                      std::span<const Gathering> gathering, DelayPlan delays,
                      const LdltSettings& settings, const PivotSettings& pivoting,
                      const UpdatePolicy& policy, FactorWorkspace& workspace, NumericFactor& factor,
                      GatheringTurns* turns = nullptr, RoundingDoubt* doubt = nullptr,
                      bool keeps_columns = true);

  /// Factors consecutive supernodes, whose children outside the range are done. It fails only at a
  /// front over its delay capacity, without cascade-break or where the plan stops there.
  /// `ORVEX_TRACE_SUPERNODE` prints one line per supernode.
  [[nodiscard]] Result<void> factor_supernodes(Range supernodes, Worker& worker) const;

  /// Where the plan counts beyond its budget and the factorization went on for its counts alone,
  /// the supernode where it would have failed.
  [[nodiscard]] std::optional<DelayBudgetExceeded> passed_budget() const;

  /// Gives back the turns that the worker holds once it has factored a range of supernodes, since
  /// the makers of the next children need them.
  void end_range(Worker& worker) const {
    if (turns_ != nullptr) pass_held_turns(worker);
  }

 private:
  [[nodiscard]] DelayBudgetExceeded over_budget(Index s, Index delayed_in) const;
  [[nodiscard]] const Supernode& supernode(Index s) const {
    return sources_.symbolic.supernodes[s];
  }
  [[nodiscard]] bool factor_without_front(Index s, Worker& worker) const;
  /// Clears `within_budget` where the fronts of the chain have done more work than the plan
  /// allows, and stops there.
  [[nodiscard]] Index factor_chain(Range supernodes, Index delayed_in, Worker& worker,
                                   bool& within_budget) const;
  [[nodiscard]] bool count_work(Index s, std::size_t& entries, Index rows, bool tested,
                                Worker& worker) const;
  [[nodiscard]] bool hands_steps_on(Index s) const;
  void factor_leaf(Index s, Worker& worker) const;
  [[nodiscard]] Index steps_reaching_outer_rows(Index s, const LazyFront& front) const;
  void hand_steps_on(Index s, const LazyFront& front, DenseFront storage, Worker& worker) const;
  void apply_handed_steps(Worker& worker) const;
  [[nodiscard]] DenseFront& open_front(Index s, Index delayed, Worker& worker) const;
  [[nodiscard]] DenseFront gathered_front(Index s, Index delayed_in, Worker& worker) const;
  /// What becomes of the delayed columns that a front inherits with them. Where other children's
  /// columns join them, all are tested as in a front gathered anew.
  enum class Carried { Tested, Deferred, Joined };
  void eliminate(Index s, Index delayed_in, LazyFront& front, Worker& worker,
                 std::optional<Carried> carried = std::nullopt) const;
  [[nodiscard]] bool parent_can_inherit_front(Index s, const LazyFront& front) const;
  [[nodiscard]] bool parent_will_inherit_front(Index s, Index carried) const;
  void inherit_front(Index s, Index delayed, Index joining, LazyFront& front, Worker& worker) const;
  void hand_on(Index s, DenseFront front, Worker& worker) const;
  void add_to_open_front(Index s, DenseFront block, Worker& worker) const;
  /// Whether the children of s are shared among workers, and so take turns.
  [[nodiscard]] bool takes_turns(Index s) const {
    return turns_ != nullptr && turns_->shares_children(s);
  }
  void hand_on_to_open_front(Index s, DenseFront front, Worker& worker) const;
  [[nodiscard]] std::size_t runner(const Worker& worker) const;
  [[nodiscard]] bool takes_turn_for(Index s, Worker& worker) const;
  void added_in_turn(Index s, Worker& worker) const;
  void wait_for_turn(Index s, DenseFront front, Worker& worker) const;
  void add_waiting_blocks(Index s, Worker& worker) const;
  void pass_turn(Index s, Worker& worker) const;
  void close_gathering(Index s, Worker& worker) const;
  void pass_held_turns(Worker& worker) const;
  [[nodiscard]] DenseFront grown_front(Index s, DenseFront front, Index extra,
                                       Worker& worker) const;
  void close_open_front(Index s, DenseFront open, DenseFront front, Worker& worker) const;
  [[nodiscard]] DenseFront contribution_block(Index s, DenseFront front, Worker& worker) const;
  [[nodiscard]] DenseFront delayed_columns_only(Index s, DenseFront front, Index order,
                                                Worker& worker) const;
  void list_candidates(const Supernode& node, Index* candidates, bool inherited) const;
  void release_children(const Supernode& node, Worker& worker) const;
  void release_block_of(Index child, Worker& worker) const;
  void count_doubt(Index s, Worker& worker) const;

  AssemblySources sources_;
  std::span<const Gathering> gathering_;
  DelayPolicy delays_;
  PivotSettings pivoting_;
  UpdatePolicy policy_;
  FactorWorkspace& workspace_;
  NumericFactor& factor_;
  GatheringTurns* turns_;
  /// Where present, the pivots in doubt are counted as the fronts are made, while their columns
  /// are at hand.
  RoundingDoubt* doubt_;
  /// Where only the counts are wanted, the factor keeps no columns but those of lone columns,
  /// which their parents read.
  bool keeps_columns_;
  bool trace_;
};

}  // namespace orvex
