#pragma once

#include <cstdint>

namespace tarsel::nl {

/// The operations of expressions and of the tapes compiled from them.
enum class TapeOp : std::uint8_t {
  Const,
  Var,
  Add,
  Sub,
  Mul,
  Div,
  Pow,
  Neg,
  Abs,
  Sqrt,
  Exp,
  Log,
  Log10,
  Sin,
  Cos,
  Tan,
  Atan,
  Acos,
  Sinh,
  Cosh,
  Tanh,
  Asin,
  Acosh,
  Asinh,
  Atanh,
  Atan2,
  Min,
  Max,
  Compare,
  And,
  Or,
  Not,
  IfThenElse,
  External,
};

enum class CompareKind : std::uint8_t { Lt, Le, Eq, Ge, Gt, Ne };

constexpr bool is_arithmetic(TapeOp op) {
  return (op >= TapeOp::Add && op <= TapeOp::Div) || op == TapeOp::Neg;
}

/// Whether the operation is a smooth function of one operand.
constexpr bool is_elementary(TapeOp op) { return op >= TapeOp::Sqrt && op <= TapeOp::Atanh; }

/// The number of operands. An external call keeps its own list of arguments and counts as none.
constexpr int arity(TapeOp op) {
  using enum TapeOp;
  switch (op) {
    case Const:
    case Var:
    case External:
      return 0;
    case Add:
    case Sub:
    case Mul:
    case Div:
    case Pow:
    case Atan2:
    case Min:
    case Max:
    case Compare:
    case And:
    case Or:
      return 2;
    case IfThenElse:
      return 3;
    default:
      return 1;
  }
}

}  // namespace tarsel::nl
