#pragma once

#include <vector>

#include "tarsel/nl/expression.h"
#include "tarsel/nl/index_set.h"
#include "tarsel/nl/summands.h"
#include "tarsel/nl/tape.h"

namespace tarsel::nl {

/// Compiles summands into self-contained tapes. A common expression is compiled once in each tape
/// that uses it, and a power with a small constant exponent becomes a chain of products.
class TapeCompiler {
 public:
  TapeCompiler(const ExprArena& arena, const ExternalRegistry& registry, TapeSet& output)
      : arena_(arena),
        registry_(registry),
        output_(output),
        compiled_commons_(arena.common_count()),
        common_slots_(arena.common_count()) {}

  /// Appends one tape to the output.
  void compile_tape(Summand summand);

 private:
  /// A node that waits for its children from `next` up to `end`. The results of those before are
  /// the entries of `results_` from `first_result` on.
  struct OpenNode {
    ExprId id;
    ExprId next;
    ExprId end;
    std::size_t first_result;
  };

  Slot compile_node(ExprId root);
  void enter(ExprId id);
  void open(ExprId id, ExprId first_child, ExprId end);
  void fold_last_two(const OpenNode& node);
  Slot finish(ExprId id, std::span<const Slot> operands);
  Slot finish_call(ExprId id, std::span<const Slot> operands);

  [[nodiscard]] std::optional<double> special_exponent(ExprId id) const;
  Slot compile_pow_const(Slot base, double exponent);
  Slot pow_by_squaring(Slot base, unsigned exponent);

  Slot emit(TapeInstr instruction);
  Slot emit(TapeOp op, Slot a, Slot b = 0) { return emit({.op = op, .a = a, .b = b}); }
  Slot emit_constant(double value) { return emit(TapeInstr::of_constant(value)); }

  const ExprArena& arena_;
  const ExternalRegistry& registry_;
  TapeSet& output_;

  std::vector<TapeInstr> tape_;
  std::vector<OpenNode> open_;
  std::vector<Slot> results_;
  IndexSet compiled_commons_;
  std::vector<Slot> common_slots_;
};

}  // namespace tarsel::nl
