/*
 * Evaluates many tapes of one variable at once by grouping those that differ only in constants and
 * variables. The search sorts tapes by shape, and gathers for each large enough group the
 * constants and variables of its members. The sweep then runs the shared instructions once per
 * batch, carrying a value, slope and curvature for each member in a lane of its own. Tapes outside
 * such families are marked with NaN, which tells the caller to sweep them singly.
 */
#include "tarsel/nl/univariate_sweep.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "base/extrema.h"
#include "tarsel/nl/tape_rules.h"

namespace tarsel::nl {
namespace {

using Jets = UnivariateSweep::Jets;

/// Fewer tapes are quicker one by one, and longer ones would take much workspace.
constexpr std::size_t kSmallestFamily = 4;
constexpr std::size_t kLongestShape = 128;

bool is_load(const TapeInstr& step) { return step.op == TapeOp::Var; }

// All loads must read the same variable, so that one slope and one curvature describe the tape. A
// tape without loads also passes: the search then finds the end, which is never dereferenced
// because no step is a load.
bool may_join_a_family(Tape tape) {
  const auto load = std::ranges::find_if(tape, is_load);
  return tape.size() <= kLongestShape && std::ranges::all_of(tape, [&](const TapeInstr& step) {
           if (is_load(step)) return step.a == load->a;
           return step.op == TapeOp::Const || is_arithmetic(step.op) || is_elementary(step.op);
         });
}

/// Orders tapes by everything but their constants and variables.
struct ByShape {
  bool operator()(Tape left, Tape right) const {
    if (left.size() != right.size()) return left.size() < right.size();
    const auto shape = [](const TapeInstr& step) {
      // Leaves count by their operation alone, so 2 * x and 5 * y compare equal if their
      // instructions come in the same order. The word c can be left out, since no admitted
      // operation has a third operand.
      return arity(step.op) > 0 ? std::tuple(step.op, step.a, step.b) : std::tuple(step.op, 0, 0);
    };
    return std::ranges::lexicographical_compare(left, right, {}, shape, shape);
  }
};

Index diagonal_entry(const Ragged<Index>& hess_rows, Index variable) {
  const auto columns = hess_rows[variable];
  // This relies on the diagonal being the last column of its row. If row 2 starts at 5 and has the
  // columns 0 and 2, row 3 starts at 7 and the diagonal is entry 6.
  if (columns.empty() || columns.back() != variable) return kNoPosition;
  return static_cast<Index>(hess_rows.start(variable + 1) - 1);
}

/// The chain rule for one lane. Operand 0 is `a`, and operand 1 is `b`.
template <Derivatives kWanted>
struct JetStep {
  static constexpr Derivatives kOrder = kWanted;

  const Jets& a;
  const Jets& b;
  std::size_t lane;
  // Adding to −0 changes no number, so the compiler drops the first addition.
  mutable double slope = -0.0;
  // Both sums are mutable because the rules receive the sweep as a const reference.
  mutable double curvature = -0.0;

  [[nodiscard]] const Jets& operand(Slot i) const { return i == 0 ? a : b; }
  // A partial f′ adds f′u′ to the slope and f′u″ to the curvature; the f″ part of the curvature
  // arrives through `second`.
  void first(Slot i, double partial) const {
    slope += partial * operand(i).first[lane];
    curvature += partial * operand(i).second[lane];
  }
  // The rules report a mixed partial once in each order, so no factor 2 is needed. For x * x both
  // operands have slope 1 and curvature 0, and the two calls add 1 each, giving the curvature 2.
  void second(Slot i, Slot j, double partial) const {
    curvature += partial * operand(i).first[lane] * operand(j).first[lane];
  }
  void store(Jets& result) const {
    if (kWanted != Derivatives::None) result.first[lane] = slope;
    if (kWanted == Derivatives::Second) result.second[lane] = curvature;
  }
};

// The operation is a template argument, so its choice is settled before the loop over the lanes.
// The result must not overlap an operand, which holds because operands lie in earlier slots.
template <Derivatives kWanted, TapeOp kOp>
void apply_arithmetic(const Jets& a, const Jets& b, std::size_t count, Jets& __restrict result) {
  for (std::size_t lane = 0; lane < count; ++lane) {
    const JetStep<kWanted> step{a, b, lane};
    result.value[lane] = arithmetic_value(kOp, a.value[lane], b.value[lane]);
    differentiate_arithmetic(kOp, 0, 1, a.value[lane], b.value[lane], step);
    step.store(result);
  }
}

template <Derivatives kWanted>
void apply_elementary(TapeOp op, const Jets& a, std::size_t count, Jets& result) {
  for (std::size_t lane = 0; lane < count; ++lane) {
    result.value[lane] = elementary_value(op, a.value[lane]);
    if (kWanted == Derivatives::None) continue;
    // There is just one operand, so `a` also fills the place of the second, which is never asked
    // for.
    const JetStep<kWanted> step{a, a, lane};
    const Slopes slopes = slopes_of(op, a.value[lane], result.value[lane]);
    step.first(0, slopes.first);
    step.second(0, 0, slopes.second);
    step.store(result);
  }
}

template <Derivatives kWanted>
void apply(TapeOp op, const Jets& a, const Jets& b, std::size_t count, Jets& result) {
  using enum TapeOp;
  // clang-format off
  switch (op) {
    case Add: return apply_arithmetic<kWanted, Add>(a, b, count, result);
    case Sub: return apply_arithmetic<kWanted, Sub>(a, b, count, result);
    case Mul: return apply_arithmetic<kWanted, Mul>(a, b, count, result);
    case Div: return apply_arithmetic<kWanted, Div>(a, b, count, result);
    case Neg: return apply_arithmetic<kWanted, Neg>(a, b, count, result);
    // Only elementary functions get here: leaves are handled by the caller, and may_join_a_family
    // admits no other operations.
    default:  return apply_elementary<kWanted>(op, a, count, result);
  }
  // clang-format on
}

}  // namespace

UnivariateTapes find_univariate_tapes(const Ragged<TapeInstr>& tapes, std::size_t first,
                                      std::size_t count, const Ragged<Index>& hess_rows) {
  UnivariateTapes found{.gradient_positions = std::vector(count, kNoPosition),
                        .hessian_entries = std::vector(count, kNoPosition)};
  // A tape is a span, so neither these keys nor the shapes kept in the families own their
  // instructions. The storage behind `tapes` must stay in place as long as the result is used.
  std::map<Tape, std::vector<Index>, ByShape> by_shape;
  for (Index t = 0; std::cmp_less(t, count); ++t) {
    const Tape tape = tapes[first + t];
    (may_join_a_family(tape) ? by_shape[tape] : found.loners).push_back(t);
  }

  for (auto& [shape, members] : by_shape) {
    if (members.size() < kSmallestFamily) {
      // A group too small to be worth a batch joins the tapes that are swept singly.
      found.loners.insert(found.loners.end(), members.begin(), members.end());
      continue;
    }
    TapeFamily family{.shape = shape, .members = std::move(members)};
    for (std::size_t k = 0; k < shape.size(); ++k) {
      // Constants are stored step by step, with one value per member in each block. Among 5
      // members, the second constant of member 3, counted from zero, is at 1 * 5 + 3 = 8.
      // evaluate_family depends on this layout.
      if (shape[k].op != TapeOp::Const) continue;
      for (const Index t : family.members)
        family.constants.push_back(tapes[first + t][k].constant());
    }
    // One load is enough, as all loads of a member read the same variable. Without any load the
    // positions keep kNoPosition.
    if (const auto load = std::ranges::find_if(shape, is_load); load != shape.end()) {
      for (const Index t : family.members) {
        const TapeInstr& own = tapes[first + t][load - shape.begin()];
        family.variables.push_back(own.a);
        found.gradient_positions[t] = own.b;
        found.hessian_entries[t] = diagonal_entry(hess_rows, own.a);
      }
    }
    found.families.push_back(std::move(family));
  }
  return found;
}

std::span<const double> UnivariateSweep::evaluate(const UnivariateTapes& tapes,
                                                  std::span<const double> x, Derivatives wanted) {
  // The buffer never shrinks, so after a larger group the returned span is longer than this one,
  // and the entries past its tapes are left over from before.
  results_.resize(std::max(results_.size(), tapes.gradient_positions.size()));
  for (const Index t : tapes.loners) results_[t] = base::kNaN;
  for (const TapeFamily& family : tapes.families) {
    slots_.resize(std::max(slots_.size(), family.shape.size()));
    if (wanted == Derivatives::None) evaluate_family<Derivatives::None>(family, x);
    if (wanted == Derivatives::First) evaluate_family<Derivatives::First>(family, x);
    if (wanted == Derivatives::Second) evaluate_family<Derivatives::Second>(family, x);
  }
  return results_;
}

template <Derivatives kWanted>
void UnivariateSweep::evaluate_family(const TapeFamily& family, std::span<const double> x) {
  const Tape shape = family.shape;
  for (std::size_t k = 0; k < shape.size(); ++k) {
    // The derivatives of leaves do not depend on the point or the batch, so they are set once: 1
    // and 0 for the variable, 0 and 0 for a constant. The batches below overwrite only the values
    // of these slots.
    if (arity(shape[k].op) > 0) continue;
    slots_[k].first.fill(is_load(shape[k]) ? 1.0 : 0.0);
    slots_[k].second.fill(0.0);
  }
  const Jets& last = slots_[shape.size() - 1];
  const auto& result = kWanted == Derivatives::None    ? last.value
                       : kWanted == Derivatives::First ? last.first
                                                       : last.second;
  const std::size_t size = family.members.size();
  for (std::size_t start = 0; start < size; start += Jets::kLanes) {
    // Only the last batch can be smaller than the number of lanes, and its remaining lanes are
    // neither computed nor read.
    const std::size_t count = std::min(Jets::kLanes, size - start);
    std::size_t next_constant = start;
    for (std::size_t k = 0; k < shape.size(); ++k) {
      const TapeInstr& step = shape[k];
      auto& values = slots_[k].value;
      if (step.op == TapeOp::Const) {
        std::copy_n(&family.constants[next_constant], count, values.begin());
        // A whole block is skipped, which leads to the same members' values for the next constant
        // of the shape.
        next_constant += size;
      } else if (step.op == TapeOp::Var) {
        for (std::size_t i = 0; i < count; ++i) values[i] = x[family.variables[start + i]];
      } else {
        // An operation of one operand leaves b unused, but it still has to name a slot that
        // exists.
        apply<kWanted>(step.op, slots_[step.a], slots_[step.b], count, slots_[k]);
      }
    }
    // Lanes follow the order within the family, so each result goes back to the number that its
    // tape has in the group.
    for (std::size_t i = 0; i < count; ++i) results_[family.members[start + i]] = result[i];
  }
}

}  // namespace tarsel::nl
