#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "tarsel/nl/expression.h"
#include "tarsel/nl/line_reader.h"

namespace tarsel::nl {

/// Reads expressions, one token to a line in prefix order, into an arena. Nesting costs heap, not
/// stack, so its depth has no limit.
class ExpressionParser {
 public:
  ExpressionParser(LineReader& lines, ExprArena& arena, std::size_t n)
      : lines_(lines), arena_(arena), n_(n) {}

  /// The expression that starts on the next content line.
  ExprId parse_expr();

  /// What index `i` names: a variable below n, a common expression from there on.
  [[nodiscard]] NlExpr resolve_v_index(std::uint64_t i) const;

 private:
  /// A node whose children are being read.
  struct OpenNode {
    ExprId id;
    std::uint64_t missing_children;
    bool squares = false;  ///< The exponent 2 is implied, not written.
  };

  ExprId parse_token(std::string_view token);
  ExprId parse_op(int code);
  ExprId parse_call(std::string_view token);
  void parse_child(ExprId parent);
  ExprId open_list(TapeOp op, std::string_view count_label);
  ExprId open(NlExpr node, std::uint64_t children);

  LineReader& lines_;
  ExprArena& arena_;
  std::size_t n_;
  std::vector<OpenNode> open_;
};

}  // namespace tarsel::nl
