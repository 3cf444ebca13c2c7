#include "tarsel/nl/hessian_pattern.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "tarsel/nl/index_set.h"
#include "tarsel/nl/refusal.h"

// With S[k] the variables on which slot k depends, the pattern is a union of blocks S × T, one or
// two for each nonlinear instruction. Only the sets and the blocks are stored, never the pairs of a
// block, so the memory stays proportional to the tapes and to the final pattern.

namespace tarsel::nl {
namespace {

constexpr std::string_view kEntries = "Hessian entries";

/// Which pairs of its operands' variables an instruction's own second derivatives couple.
enum class Coupling {
  None,
  Product,   ///< S[a] × S[b]
  Quotient,  ///< S[a] × S[b] and S[b] × S[b]
  Full,      ///< S[k] × S[k]
};

Coupling coupling_of(const TapeInstr& step) {
  using enum TapeOp;
  if (step.op == Mul) return step.a == step.b ? Coupling::Full : Coupling::Product;
  if (step.op == Div) return Coupling::Quotient;
  const bool full =
      is_elementary(step.op) || step.op == Pow || step.op == Atan2 || step.op == External;
  return full ? Coupling::Full : Coupling::None;
}

/// Visits the operands through which derivatives flow, which leaves out conditions and logic.
template <class Visit>
void for_each_smooth_operand(const TapeInstr& step, const TapeSet& set, Visit visit) {
  using enum TapeOp;
  if (step.op == External) {
    for (const Slot slot : set.calls[step.a].numeric_args) visit(slot);
  } else if (step.op == IfThenElse) {
    visit(step.b);
    visit(step.c);
  } else if (step.op >= Add && step.op <= Max) {
    visit(step.a);
    if (arity(step.op) == 2) visit(step.b);
  }
}

using SetId = Index;

/// The symmetric pattern (S × T) ∪ (T × S).
struct Block {
  SetId s;
  SetId t;

  bool operator==(const Block&) const = default;
};

/// Finds the blocks of one tape after another.
class BlockFinder {
 public:
  BlockFinder(const TapeSet& set, std::size_t n, std::size_t longest_tape)
      : set_(set), variables_(n), visited_(longest_tape) {
    for (Index variable = 0; std::cmp_less(variable, n); ++variable) sets.push_back({&variable, 1});
  }

  void add_tape(Tape tape) {
    tape_ = tape;
    if (tape.size() * tape.size() / 2 > kMaxCount) require_countable_products();
    facts_.assign(tape.size(), {});
    mark_varying_slots();
    mark_needed_sets();
    for (Slot k = 0; k < std::ssize(tape); ++k) {
      if (facts_[k].needs_set) facts_[k].set = variables_of(k);
      if (facts_[k].couples) add_blocks_of(k);
    }
  }

  Ragged<Index> sets;  ///< Each is ascending. Set v, for v below n, is {v}.
  std::vector<Block> blocks;

 private:
  struct SlotFacts {
    bool varies = false;   ///< S[k] is not empty.
    bool covered = false;  ///< S[k] × S[k] lies in the block of a later instruction.
    bool couples = false;  ///< The instruction may add to the pattern.
    bool needs_set = false;
    std::optional<SetId> set;
  };

  /// A chain of products needs a set at every link, in all as much memory as its pattern, so one
  /// with too many pairs is refused first. Each variable is credited to its first load and handed
  /// on to one user only; then no pair is counted twice.
  void require_countable_products() {
    std::vector<std::size_t> credit(tape_.size());
    std::size_t pairs = 0;
    variables_.clear();
    for (std::size_t k = 0; k < tape_.size(); ++k) {
      const TapeInstr& step = tape_[k];
      if (step.op == TapeOp::Var && variables_.insert(step.a)) credit[k] = 1;
      for_each_smooth_operand(step, set_, [&](Slot slot) {
        if (coupling_of(step) != Coupling::None) pairs += credit[k] * credit[slot];
        credit[k] += std::exchange(credit[slot], 0);
      });
    }
    require_countable(pairs, kEntries);
  }

  void mark_varying_slots() {
    for (std::size_t k = 0; k < tape_.size(); ++k) {
      bool varies = tape_[k].op == TapeOp::Var;
      for_each_smooth_operand(tape_[k], set_, [&](Slot slot) { varies |= facts_[slot].varies; });
      facts_[k].varies = varies;
    }
  }

  /// Only the operands of outermost nonlinear instructions get a set, so a sum of k terms costs
  /// one sort, not k unions.
  void mark_needed_sets() {
    for (std::size_t k = tape_.size(); k-- > 0;) {
      const TapeInstr& step = tape_[k];
      SlotFacts& own = facts_[k];
      const Coupling coupling = own.varies && !own.covered ? coupling_of(step) : Coupling::None;
      if (own.covered || coupling == Coupling::Full) {
        for_each_smooth_operand(step, set_, [&](Slot slot) { facts_[slot].covered = true; });
      }
      if (coupling == Coupling::Full) {
        own.couples = own.needs_set = true;
      } else if (coupling != Coupling::None && facts_[step.b].varies) {
        const bool quotient = coupling == Coupling::Quotient;
        own.couples = quotient || facts_[step.a].varies;
        facts_[step.a].needs_set |= facts_[step.a].varies;
        facts_[step.b].needs_set |= own.couples;
        facts_[step.b].covered |= quotient;
      }
    }
  }

  /// S[root], from the variables and the known sets that lie below it.
  SetId variables_of(Slot root) {
    std::optional<SetId> largest;  // Reused if the union adds nothing to it.
    variables_.clear();
    visited_.clear();
    pending_.push_back(root);
    while (!pending_.empty()) {
      const Slot k = pending_.back();
      pending_.pop_back();
      if (const auto known = tape_[k].op == TapeOp::Var ? tape_[k].a : facts_[k].set) {
        for (const Index variable : sets[*known]) variables_.insert(variable);
        if (!largest || sets[*known].size() > sets[*largest].size()) largest = known;
        continue;
      }
      for_each_smooth_operand(tape_[k], set_, [&](Slot slot) {
        if (facts_[slot].varies && visited_.insert(slot)) pending_.push_back(slot);
      });
    }
    if (largest && variables_.size() == sets[*largest].size()) return *largest;
    require_countable(sets.items().size() + variables_.size(), kEntries);
    sets.push_back(variables_.ascending());
    return static_cast<SetId>(sets.size() - 1);
  }

  void add_blocks_of(Slot k) {
    const TapeInstr& step = tape_[k];
    const Coupling coupling = coupling_of(step);
    if (coupling == Coupling::Full) return add_block(k, k);
    if (facts_[step.a].varies) add_block(step.a, step.b);
    if (coupling == Coupling::Quotient) add_block(step.b, step.b);
  }

  void add_block(Slot left, Slot right) {
    const Block block{*facts_[left].set, *facts_[right].set};
    if (blocks.empty() || blocks.back() != block) blocks.push_back(block);
  }

  const TapeSet& set_;
  Tape tape_;
  std::vector<SlotFacts> facts_;
  IndexSet variables_;
  IndexSet visited_;
  std::vector<Slot> pending_;
};

/// Whether the blocks may hold too many pairs. Refuses them when a single one surely does.
bool may_overflow(const Ragged<Index>& sets, std::span<const Block> blocks) {
  std::size_t most = 0;
  for (const Block& block : blocks) {
    const std::size_t pairs = sets[block.s].size() * sets[block.t].size();
    require_countable(pairs / 2, kEntries);
    most = std::min(most + pairs, kMaxCount + 1);
  }
  return most > kMaxCount;
}

/// Hands `take` the columns of each row in turn, up to the diagonal.
template <class Take>
void for_each_row(const Ragged<Index>& sets, const Ragged<SetId>& partners, Take take) {
  IndexSet columns(partners.size());
  for (Index row = 0; std::cmp_less(row, partners.size()); ++row) {
    columns.clear();
    for (const SetId partner : partners[row]) {
      if (std::cmp_greater(columns.size(), row)) break;  // The row is full.
      for (const Index column : sets[partner]) {
        if (column > row) break;
        columns.insert(column);
      }
    }
    take(columns);
  }
}

}  // namespace

Ragged<Index> hessian_pattern(const TapeSet& set, std::size_t n) {
  BlockFinder finder(set, n, set.tapes.longest());
  for (std::size_t t = 0; t < set.tapes.size(); ++t) finder.add_tape(set.tapes[t]);
  const Ragged<Index>& sets = finder.sets;

  const bool count_first = may_overflow(sets, finder.blocks);
  const auto partners = Ragged<SetId>::gather(n, [&](auto add) {
    for (const auto [s, t] : finder.blocks) {
      for (const Index variable : sets[s]) add(variable, t);
      if (s == t) continue;
      for (const Index variable : sets[t]) add(variable, s);
    }
  });
  if (count_first) {
    std::size_t entries = 0;
    for_each_row(sets, partners,
                 [&](const IndexSet& row) { require_countable(entries += row.size(), kEntries); });
  }

  Ragged<Index> pattern;
  for_each_row(sets, partners, [&](IndexSet& row) { pattern.push_back(row.ascending()); });
  return pattern;
}

}  // namespace tarsel::nl
