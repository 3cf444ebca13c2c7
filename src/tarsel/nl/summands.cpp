/*
 * Breaks an expression tree into scaled parts whose sum equals it, using a stack of pending parts
 * instead of recursion. The loop pops a part, and the split either puts its scaled children on
 * that stack or refuses, which makes the part a summand. Since the last entry is taken first,
 * children go on from right to left.
 */
#include "tarsel/nl/summands.h"

#include <algorithm>

namespace tarsel::nl {

std::span<const Summand> SummandSplitter::split_summands(ExprId root) {
  summands_.clear();
  pending_.push_back({root, 1.0});
  while (!pending_.empty()) {
    const Summand part = pending_.back();
    pending_.pop_back();
    if (!split(part)) summands_.push_back(part);
  }
  // A sum without terms leaves nothing behind, so a zero stands in to keep the promise of at least
  // one summand.
  if (summands_.empty()) summands_.push_back({ExprArena::kZero, 1.0});
  return summands_;
}

bool SummandSplitter::split(Summand part) {
  const NlExpr& node = arena_[part.expr];
  if (node.kind == ExprKind::Operation) return split_operation(part);
  if (node.kind != ExprKind::Fold || node.op != TapeOp::Add) return false;
  const auto before = std::ssize(pending_);
  for (ExprId term = part.expr + 1; term < node.end; term = arena_[term].end) {
    pending_.push_back({term, part.scale});
  }
  std::reverse(pending_.begin() + before, pending_.end());
  return true;
}

bool SummandSplitter::split_operation(Summand part) {
  const ExprId lhs = part.expr + 1;
  const ExprId rhs = arena_[lhs].end;
  const auto is_constant = [&](ExprId id) { return arena_[id].kind == ExprKind::Const; };
  const auto push = [&](ExprId id, double scale) {
    pending_.push_back({id, scale});
    return true;
  };
  switch (arena_[part.expr].op) {
    case TapeOp::Add:
      push(rhs, part.scale);
      return push(lhs, part.scale);
    case TapeOp::Sub:
      push(rhs, -part.scale);
      return push(lhs, part.scale);
    case TapeOp::Neg:
      return push(lhs, -part.scale);
    case TapeOp::Mul:
      // The constant moves into the scale: 3 * (x - y) at scale 1 becomes x - y at scale 3, then x
      // at 3 and y at -3.
      if (is_constant(lhs)) return push(rhs, part.scale * arena_[lhs].value);
      if (is_constant(rhs)) return push(lhs, part.scale * arena_[rhs].value);
      return false;
    case TapeOp::Div:
      if (!is_constant(rhs) || arena_[rhs].value == 0.0) return false;
      return push(lhs, part.scale / arena_[rhs].value);
    default:
      return false;
  }
}

}  // namespace tarsel::nl
