/*
 * Reads an expression line by line into the arena, with an explicit stack in place of recursion.
 * `parse_token` appends the node for one line and, if it is an operator or a call, `open` pushes
 * it with the number of its children. The loop in `parse_expr` then reads children for the top of
 * the stack until none is missing, and closes it. Malformed or unsupported input is refused, which
 * ends the parse.
 */
#include "tarsel/nl/expression_parser.h"

#include "base/utf8.h"

namespace tarsel::nl {
namespace {

// These operators do not go through `operation_of`: the lists state their number of operands in
// the file, and the square has an operand that is not written.
constexpr int kMinListCode = 11;
constexpr int kMaxListCode = 12;
constexpr int kSumCode = 54;
constexpr int kSquareCode = 82;

/// The node of an AMPL operator that has a fixed number of operands.
NlExpr operation_of(int code) {
  using enum TapeOp;
  const auto node = [](TapeOp op, CompareKind comparison = {}) {
    return NlExpr::combining(ExprKind::Operation, op, comparison);
  };
  // clang-format off
  switch (code) {
    case 0:  return node(Add);
    case 1:  return node(Sub);
    case 2:  return node(Mul);
    case 3:  return node(Div);
    case 5:  return node(Pow);
    case 15: return node(Abs);
    case 16: return node(Neg);
    case 20: return node(Or);
    case 21: return node(And);
    case 22: return node(Compare, CompareKind::Lt);
    case 23: return node(Compare, CompareKind::Le);
    case 24: return node(Compare, CompareKind::Eq);
    case 28: return node(Compare, CompareKind::Ge);
    case 29: return node(Compare, CompareKind::Gt);
    case 30: return node(Compare, CompareKind::Ne);
    case 34: return node(Not);
    case 35: return node(IfThenElse);
    case 37: return node(Tanh);
    case 38: return node(Tan);
    case 39: return node(Sqrt);
    case 40: return node(Sinh);
    case 41: return node(Sin);
    case 42: return node(Log10);
    case 43: return node(Log);
    case 44: return node(Exp);
    case 45: return node(Cosh);
    case 46: return node(Cos);
    case 47: return node(Atanh);
    case 48: return node(Atan2);
    case 49: return node(Atan);
    case 50: return node(Asinh);
    case 51: return node(Asin);
    case 52: return node(Acosh);
    case 53: return node(Acos);
    case 81:  // The exponent is said to be constant.
    case 83:  // The base is said to be constant.
             return node(Pow);
    default: refuse("unsupported opcode o{}", code);
  }
  // clang-format on
}

/// The text of a string argument "h<length in bytes>:<text>".
std::string_view hollerith_string(std::string_view argument) {
  const std::size_t colon = argument.find(':');
  if (colon == std::string_view::npos) {
    refuse("malformed Hollerith string arg (no ':'): {}", argument);
  }
  // For h5:hello the colon is at 2, so the length is read from the 5 and the text starts at 3. The
  // caller has already checked the leading h.
  const auto length = read_number<std::uint64_t>(base::trim(argument.substr(1, colon - 1)),
                                                 "Hollerith length in {}", argument);
  const std::string_view content = argument.substr(colon + 1);
  if (content.size() < length) {
    refuse("Hollerith string shorter than declared length {}: {}", length, content);
  }
  // Lengths count bytes, so h1:é is refused because é takes two. When the length equals the
  // content's, there is no next byte to look at.
  if (length < content.size() && base::continues_character(content[length])) {
    refuse("Hollerith length {} splits a multibyte char in {}", length, content);
  }
  return content.substr(0, length);
}

std::string_view next_token(LineReader& lines) {
  const auto line = lines.next_content_line();
  if (!line) refuse("expected expression token");
  return line->data;
}

}  // namespace

ExprId ExpressionParser::parse_expr() {
  const ExprId root = parse_token(next_token(lines_));
  // A leaf leaves the stack empty and is done at once. For o2, v0, n3 the product waits for 2
  // children, takes both leaves, and is closed with an `end` 3 past its own id.
  while (!open_.empty()) {
    OpenNode& node = open_.back();
    if (node.missing_children > 0) {
      // Counted down before the child is read, since that may push to `open_` and leave `node`
      // dangling.
      --node.missing_children;
      parse_child(node.id);
    } else {
      // The exponent must come after the base and before the close, so that it becomes the second
      // child.
      if (node.squares) arena_.append(NlExpr::constant(2.0));
      arena_.close(node.id);
      open_.pop_back();
    }
  }
  return root;
}

NlExpr ExpressionParser::resolve_v_index(std::uint64_t i) const {
  if (i < n_) return NlExpr::indexed(ExprKind::Var, i);
  // With n = 3 and two common expressions defined, v2 is a variable, v3 and v4 name them, and v5
  // is refused. The subtraction cannot wrap, as i is at least n here.
  if (i - n_ >= arena_.common_count()) {
    refuse("v{} references CSE {} but only {} have been defined", i, i - n_, arena_.common_count());
  }
  return arena_.reference_to(i - n_);
}

void ExpressionParser::parse_child(ExprId parent) {
  if (arena_[parent].kind != ExprKind::FuncCall) {
    parse_token(next_token(lines_));
    return;
  }
  const auto line = lines_.next_content_line();
  if (!line) refuse("expected funcall argument");
  if (line->data.front() == 'h') {
    // Blanks and '#' belong to a string, so it is read from the line as it stands.
    const std::string_view argument(line->data.begin(), line->whole.end());
    arena_.append_string(std::string(hollerith_string(argument)));
  } else {
    parse_token(line->data);
  }
}

// An operator comes back open: its id is valid, but its children are still to be read by the loop
// in `parse_expr`. The token must not be empty.
ExprId ExpressionParser::parse_token(std::string_view token) {
  const std::string_view rest = base::trim(token.substr(1));
  switch (token.front()) {
    case 'n':
      return arena_.append(NlExpr::constant(read_number<double>(rest, "n value")));
    case 'v':
      return arena_.append(resolve_v_index(read_number<std::uint64_t>(rest, "v index")));
    case 'o':
      return parse_op(read_number<std::int32_t>(rest, "opcode"));
    case 'f':
      return parse_call(token);
    case 't':
    case 'u':
      refuse("unsupported expression token '{}'", token);
    default:
      refuse("unexpected expression token start '{}': '{}'", base::first_character(token), token);
  }
}

ExprId ExpressionParser::parse_op(int code) {
  switch (code) {
    case kMinListCode:
      return open_list(TapeOp::Min, "min/max list count");
    case kMaxListCode:
      return open_list(TapeOp::Max, "min/max list count");
    case kSumCode:
      return open_list(TapeOp::Add, "variadic count");
    case kSquareCode: {
      const ExprId power = open(NlExpr::combining(ExprKind::Operation, TapeOp::Pow), 1);
      open_.back().squares = true;
      return power;
    }
    default: {
      const NlExpr operation = operation_of(code);
      return open(operation, arity(operation.op));
    }
  }
}

ExprId ExpressionParser::parse_call(std::string_view token) {
  // In "f0 2" the id is 0 and 2 arguments follow. Whether the id is declared is settled later,
  // when the externals are resolved.
  const auto [id_text, count_text] = split_fields<2>(token.substr(1));
  if (id_text.empty()) refuse("missing function id in '{}'", token);
  if (count_text.empty()) refuse("missing nargs in '{}'", token);
  const auto id = read_number<FunctionId>(id_text, "bad function id '{}'", id_text);
  const auto count = read_number<std::uint64_t>(count_text, "bad funcall nargs '{}'", count_text);
  return open(NlExpr::indexed(ExprKind::FuncCall, id), count);
}

ExprId ExpressionParser::open_list(TapeOp op, std::string_view count_label) {
  // The count stands on a line of its own after the operator: o54, then 3, then the three
  // operands.
  const auto [count] = split_fields<1>(lines_.next_data_line());
  return open(NlExpr::combining(ExprKind::Fold, op),
              read_number<std::uint64_t>(count, "{}", count_label));
}

ExprId ExpressionParser::open(NlExpr node, std::uint64_t children) {
  const ExprId id = arena_.append(node);
  open_.push_back({id, children});
  return id;
}

}  // namespace tarsel::nl
