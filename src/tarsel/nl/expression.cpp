/*
 * Builds expression trees as runs of nodes in one array and walks them with plain loops. Nodes are
 * appended in prefix order and a parent's `end` is set once its children are in, while common
 * expressions are listed apart and reached through reference nodes.
 */
#include "tarsel/nl/expression.h"

#include "tarsel/nl/refusal.h"

namespace tarsel::nl {

ExprId ExprArena::append(NlExpr node) {
  require_countable(nodes_.size() + 1, "expression nodes");
  const auto id = static_cast<ExprId>(nodes_.size());
  // Each node starts as a leaf: node 5 gets `end` 6, and after two leaf children `close` makes it
  // 8.
  node.end = id + 1;
  nodes_.push_back(node);
  return id;
}

void ExprArena::append_string(std::string text) {
  append(NlExpr::indexed(ExprKind::Str, strings_.size()));
  strings_.push_back(std::move(text));
}

void ExprArena::define_common(ExprId body) { common_exprs_.push_back(body); }

NlExpr ExprArena::reference_to(std::size_t common) const {
  const NlExpr& body = nodes_[common_exprs_[common]];
  // One step is enough, provided that bodies are themselves built from this method's result: if 1
  // names 0, a reference to 1 becomes one to 0, so a 2 that names 1 stores 0.
  return NlExpr::indexed(ExprKind::CseRef, body.kind == ExprKind::CseRef ? body.index : common);
}

std::optional<double> ExprArena::as_constant(ExprId id) const {
  if (nodes_[id].kind == ExprKind::CseRef) id = target(nodes_[id]);
  if (nodes_[id].kind != ExprKind::Const) return std::nullopt;
  return nodes_[id].value;
}

/// Visits every node of the trees and, once each, of the common expressions that they reach.
template <class Visit>
void ExprArena::visit_reachable(std::span<const ExprId> roots, Visit visit) const {
  std::vector<ExprId> pending(roots.begin(), roots.end());
  std::vector<bool> reached(common_count());
  while (!pending.empty()) {
    const ExprId root = pending.back();
    pending.pop_back();
    // The tree's nodes lie side by side, so this scan covers it whole; the bodies of common
    // expressions wait in `pending`.
    for (ExprId id = root; id < nodes_[root].end; ++id) {
      const NlExpr& node = nodes_[id];
      visit(node);
      if (node.kind == ExprKind::CseRef && !reached[node.index]) {
        reached[node.index] = true;
        pending.push_back(target(node));
      }
    }
  }
}

void ExprArena::collect_external_ids(std::span<const ExprId> roots,
                                     std::set<FunctionId>& ids) const {
  visit_reachable(roots, [&](const NlExpr& node) {
    if (node.kind == ExprKind::FuncCall) ids.insert(node.index);
  });
}

void ExprArena::collect_variables(std::span<const ExprId> roots, std::span<bool> flags) const {
  visit_reachable(roots, [&](const NlExpr& node) {
    if (node.kind == ExprKind::Var && node.index < flags.size()) flags[node.index] = true;
  });
}

}  // namespace tarsel::nl
