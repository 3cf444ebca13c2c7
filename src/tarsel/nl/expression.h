#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "tarsel/common/types.h"
#include "tarsel/nl/tape_op.h"

namespace tarsel::nl {

/// The position of a node in its `ExprArena`. It stands for the whole tree below the node.
using ExprId = Index;

/// The number by which a file declares and calls an imported function.
using FunctionId = std::uint64_t;

enum class ExprKind : std::uint8_t {
  Const,      ///< The number `value`.
  Var,        ///< Variable `index`.
  CseRef,     ///< Common expression `index`.
  Operation,  ///< `op` applied to the children.
  Fold,       ///< Any number of children, combined from the left by `op`: Add, Min or Max.
  FuncCall,   ///< Imported function `index` applied to the children.
  Str,        ///< String `index`, an argument of a call.
};

/// One node of an expression tree.
struct NlExpr {
  ExprKind kind = ExprKind::Const;
  TapeOp op = TapeOp::Const;
  CompareKind comparison = CompareKind::Lt;
  ExprId end = 0;  ///< One past the last node of the tree.
  union {
    double value = 0.0;
    std::uint64_t index;
  };

  static NlExpr constant(double number) {
    NlExpr node;
    node.value = number;
    return node;
  }

  static NlExpr indexed(ExprKind of_kind, std::uint64_t number) {
    NlExpr node;
    node.kind = of_kind;
    node.index = number;
    return node;
  }

  static NlExpr combining(ExprKind of_kind, TapeOp operation, CompareKind relation = {}) {
    NlExpr node;
    node.kind = of_kind;
    node.op = operation;
    node.comparison = relation;
    return node;
  }
};

/// All expression trees of one file. A tree is a run of nodes in prefix order: the first child of
/// a node follows it, and each further child begins at the `end` of the one before. So no walk,
/// copy or release needs recursion.
class ExprArena {
 public:
  /// The constant 0, the body of whatever a file gives none.
  static constexpr ExprId kZero = 0;

  ExprArena() { append(NlExpr::constant(0.0)); }

  /// Appends a node. It is a leaf unless `close` gives it the nodes appended since as children.
  ExprId append(NlExpr node);
  void close(ExprId parent) { nodes_[parent].end = static_cast<ExprId>(nodes_.size()); }
  void append_string(std::string text);

  /// Makes the tree the next common expression.
  void define_common(ExprId body);

  const NlExpr& operator[](ExprId id) const { return nodes_[id]; }
  [[nodiscard]] const std::string& string(const NlExpr& node) const { return strings_[node.index]; }
  [[nodiscard]] std::size_t common_count() const { return common_exprs_.size(); }

  /// A node that refers to a common expression, past any that merely name another.
  [[nodiscard]] NlExpr reference_to(std::size_t common) const;
  [[nodiscard]] ExprId target(const NlExpr& reference) const {
    return common_exprs_[reference.index];
  }

  /// The value of a constant, written out or named by a common expression.
  [[nodiscard]] std::optional<double> as_constant(ExprId id) const;

  /// Adds the imported functions that the trees call, directly or through common expressions.
  void collect_external_ids(std::span<const ExprId> roots, std::set<FunctionId>& ids) const;

  /// Raises the flag, if it has one, of every variable that occurs in the trees.
  void collect_variables(std::span<const ExprId> roots, std::span<bool> flags) const;

 private:
  template <class Visit>
  void visit_reachable(std::span<const ExprId> roots, Visit visit) const;

  std::vector<NlExpr> nodes_;
  std::vector<ExprId> common_exprs_;
  std::vector<std::string> strings_;
};

}  // namespace tarsel::nl
