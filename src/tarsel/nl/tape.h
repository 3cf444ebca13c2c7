#pragma once

#include <array>
#include <bit>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "tarsel/nl/external_library.h"
#include "tarsel/nl/ragged.h"
#include "tarsel/nl/tape_op.h"

namespace tarsel::nl {

/// The position of an instruction in its tape, and of its result in a workspace.
using Slot = Index;

/// One step of a tape. The words a, b and c are the slots of its operands, except that
/// - `Const` keeps its value in b and c;
/// - `Var` loads variable a, and its derivative belongs at position b of the gradient;
/// - `External` makes call a of the tape set.
struct TapeInstr {
  TapeOp op = TapeOp::Const;
  CompareKind kind = CompareKind::Lt;
  Index a = 0;
  Index b = 0;
  Index c = 0;

  static TapeInstr of_constant(double value) {
    const auto words = std::bit_cast<std::array<Index, 2>>(value);
    return {.op = TapeOp::Const, .b = words[0], .c = words[1]};
  }

  [[nodiscard]] double constant() const { return std::bit_cast<double>(std::array{b, c}); }
};

/// The instructions of one summand. There is at least one, operands precede their users, and the
/// last slot is the result.
using Tape = std::span<const TapeInstr>;

using ExternalArg = std::variant<Slot, std::string>;

struct ExternalCall {
  ExternalFunction function;
  std::vector<ExternalArg> args;
  std::vector<Slot> numeric_args;  ///< The slots among `args`, in order.
};

/// All tapes of a model, in one array, and the external calls that they make.
struct TapeSet {
  Ragged<TapeInstr> tapes;
  std::vector<ExternalCall> calls;
};

}  // namespace tarsel::nl
