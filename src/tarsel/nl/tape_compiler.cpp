/*
 * Turns a scaled expression tree into a flat list of instructions in which operands come before
 * their users. An explicit stack of open nodes walks the tree: entering a node yields a leaf's
 * slot or opens the node, and finishing it replaces its children's slots by its own. The finished
 * tape is appended to the shared output, and external calls are recorded there along the way.
 * Slots count from the start of the current tape, so what is remembered about common expressions
 * has to be forgotten before the next one.
 */
#include "tarsel/nl/tape_compiler.h"

#include <cmath>

#include "base/check.h"
#include "tarsel/nl/refusal.h"

namespace tarsel::nl {
namespace {

/// Integer powers up to this one take at most four products.
constexpr double kLargestExpandedExponent = 8.0;

}  // namespace

void TapeCompiler::compile_tape(Summand summand) {
  tape_.clear();
  compiled_commons_.clear();
  if (summand.scale == 1.0) {
    compile_node(summand.expr);
  } else if (summand.scale == -1.0) {
    emit(TapeOp::Neg, compile_node(summand.expr));
  } else {
    // The constant gets a statement of its own, which puts it in slot 0 whatever the order in
    // which arguments are evaluated.
    const Slot scale = emit_constant(summand.scale);
    emit(TapeOp::Mul, scale, compile_node(summand.expr));
  }
  require_countable(output_.tapes.items().size() + tape_.size(), "tape instructions");
  output_.tapes.push_back(tape_);
}

Slot TapeCompiler::compile_node(ExprId root) {
  results_.clear();
  enter(root);
  while (!open_.empty()) {
    // This is a copy, because entering a child may grow the stack and move its entries. It also
    // keeps the old `next` after the stored one has advanced.
    const OpenNode node = open_.back();
    fold_last_two(node);
    if (node.next < node.end) {
      open_.back().next = arena_[node.next].end;
      enter(node.next);
      continue;
    }
    const Slot result = finish(node.id, std::span(results_).subspan(node.first_result));
    // The children's slots make way for the single result, which the parent then finds as the
    // latest of its own operands.
    results_.resize(node.first_result);
    results_.push_back(result);
    open_.pop_back();
  }
  return results_.back();
}

/// Yields the result of a leaf at once, and opens any other node.
void TapeCompiler::enter(ExprId id) {
  const NlExpr& node = arena_[id];
  switch (node.kind) {
    case ExprKind::Const:
      return results_.push_back(emit_constant(node.value));
    case ExprKind::Var: {
      // Both words hold the variable's index, so the derivative belongs at the variable's own
      // position of the gradient.
      const auto variable = static_cast<Index>(node.index);
      return results_.push_back(emit(TapeOp::Var, variable, variable));
    }
    case ExprKind::Str:
      // A string has no slot. The operands of a call are therefore its numeric arguments alone,
      // and finish_call fetches the strings from the arena.
      return;
    case ExprKind::CseRef:
      // The first use in this tape opens the definition, whose slot is stored when it finishes.
      // Later uses in the same tape take that slot and emit nothing.
      if (compiled_commons_.insert(static_cast<Index>(node.index))) {
        return open(id, arena_.target(node), arena_[arena_.target(node)].end);
      }
      return results_.push_back(common_slots_[node.index]);
    default:
      const auto exponent = special_exponent(id);
      // The base is not even compiled here, since a power of zero is 1 whatever the base.
      if (exponent == 0.0) return results_.push_back(emit_constant(1.0));
      // For a special power the children end where the exponent starts, so only the base is
      // compiled and no slot is spent on the exponent.
      return open(id, id + 1, exponent ? arena_[id + 1].end : node.end);
  }
}

void TapeCompiler::open(ExprId id, ExprId first_child, ExprId end) {
  open_.push_back({id, first_child, end, results_.size()});
}

/// A list combines each term with the running result as soon as it has both.
void TapeCompiler::fold_last_two(const OpenNode& node) {
  const NlExpr& list = arena_[node.id];
  // Folding on every visit keeps at most two results waiting per list: a, b, c gives op(a, b)
  // first, and then op of that slot and c.
  if (list.kind != ExprKind::Fold || results_.size() - node.first_result < 2) return;
  const Slot term = results_.back();
  results_.pop_back();
  results_.back() = emit(list.op, results_.back(), term);
}

Slot TapeCompiler::finish(ExprId id, std::span<const Slot> operands) {
  const NlExpr& node = arena_[id];
  switch (node.kind) {
    case ExprKind::CseRef:
      return common_slots_[node.index] = operands.front();
    case ExprKind::Fold:
      return operands.empty() ? emit_constant(0.0) : operands.front();
    case ExprKind::FuncCall:
      return finish_call(id, operands);
    default:
      if (const auto exponent = special_exponent(id)) {
        return compile_pow_const(operands.front(), *exponent);
      }
      // Operands that the operation lacks are given as slot 0, which exists in any tape and can be
      // read harmlessly.
      const auto operand = [&](std::size_t k) { return k < operands.size() ? operands[k] : 0; };
      return emit({node.op, node.comparison, operand(0), operand(1), operand(2)});
  }
}

Slot TapeCompiler::finish_call(ExprId id, std::span<const Slot> operands) {
  const NlExpr& node = arena_[id];
  const auto function = registry_.find(node.index);
  if (function == registry_.end()) {
    base::fail(base::format("unresolved AMPL funcall id {}", node.index));
  }
  ExternalCall call{.function = function->second, .numeric_args{operands.begin(), operands.end()}};
  auto next_operand = operands.begin();
  for (ExprId arg = id + 1; arg < node.end; arg = arena_[arg].end) {
    if (arena_[arg].kind == ExprKind::Str) {
      call.args.emplace_back(arena_.string(arena_[arg]));
    } else {
      call.args.emplace_back(*next_operand++);
    }
  }
  output_.calls.push_back(std::move(call));
  return emit(TapeOp::External, static_cast<Index>(output_.calls.size() - 1));
}

/// The exponent of a power that needs no call of pow: ½ or a small integer.
std::optional<double> TapeCompiler::special_exponent(ExprId id) const {
  if (arena_[id].op != TapeOp::Pow) return std::nullopt;
  const auto exponent = arena_.as_constant(arena_[id + 1].end);
  if (!exponent || exponent == 0.5) return exponent;
  const bool small_integer =
      std::abs(*exponent) <= kLargestExpandedExponent && *exponent == std::trunc(*exponent);
  return small_integer ? exponent : std::nullopt;
}

Slot TapeCompiler::compile_pow_const(Slot base, double exponent) {
  if (exponent == 0.5) return emit(TapeOp::Sqrt, base);
  const Slot power = pow_by_squaring(base, static_cast<unsigned>(std::abs(exponent)));
  // A negative power is the reciprocal of the positive one: for the exponent -3 the chain computes
  // the cube, and a division of 1 by it follows.
  return exponent > 0.0 ? power : emit(TapeOp::Div, emit_constant(1.0), power);
}

// The exponent must be at least 1, as zero would never reach the end of the recursion; enter has
// dealt with zero before. For 7 the halves are 3 and 1: two products give the cube, a third the
// sixth power and a fourth the seventh.
Slot TapeCompiler::pow_by_squaring(Slot base, unsigned exponent) {
  if (exponent == 1) return base;
  const Slot half = pow_by_squaring(base, exponent / 2);
  const Slot square = emit(TapeOp::Mul, half, half);
  return exponent % 2 == 0 ? square : emit(TapeOp::Mul, square, base);
}

Slot TapeCompiler::emit(TapeInstr instruction) {
  tape_.push_back(instruction);
  return static_cast<Slot>(tape_.size() - 1);
}

}  // namespace tarsel::nl
