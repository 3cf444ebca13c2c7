/*
 * Turns the text of an ASCII .nl file into an `NlFile`, or into a one-line reason for refusing it.
 * The header comes first, because its counts size the vectors that the segments fill and limit the
 * indices they may use. Each segment's first character then selects a handler, which takes the
 * segment's remaining lines from the shared line reader; one that took too few or too many would
 * misalign everything after it. Linear constraint terms wait in a side list until the last segment
 * is read.
 */
#include <algorithm>
#include <cmath>
#include <utility>

#include "base/utf8.h"
#include "tarsel/nl/expression_parser.h"
#include "tarsel/nl/line_reader.h"
#include "tarsel/nl/nl_file.h"

namespace tarsel::nl {
namespace {

using Count = std::uint64_t;

/// Header lines 3 to 10 only repeat what the segments say.
constexpr int kIgnoredHeaderLines = 8;

/// Up to this size a model needs no text to back its counts.
constexpr std::size_t kAlwaysPlausibleCount = std::size_t{1} << 20;

// The order matters: `parse_bound_line` casts the kind number of a line, 0 to 5, straight to this
// type.
enum class BoundKind { Range, Upper, Lower, Free, Equal, Complementarity };

// The low two bits of a suffix kind, 0 to 3; the next bit marks real values. Kind 5 = 4 + 1 is
// thus a real suffix on constraints.
enum class SuffixTarget { Variables, Constraints, Objectives, Problem };
constexpr std::uint32_t kSuffixTargetBits = 3;
constexpr std::uint32_t kRealSuffixBit = 4;

struct Entry {
  Count index;
  double value;
};

// Strips repeated tags too: both `C12` and `CC12` give `12`. The `std::min` turns the `npos` of a
// field that holds nothing but tags into an empty view, where `substr` would throw.
std::string_view without_tag(std::string_view field, char tag) {
  return field.substr(std::min(field.find_first_not_of(tag), field.size()));
}

/// The number in a segment header's first field, after the tag.
Count parse_segment_index(std::string_view field) {
  const char tag = field.front();
  return read_number<Count>(without_tag(field, tag), "malformed {}-segment index '{}'", tag, field);
}

/// The index and the second field of a header that must have both.
std::pair<Count, std::string_view> parse_indexed_header(std::string_view header) {
  const auto [first, second] = split_fields<2>(header);
  if (second.empty()) refuse("malformed {}-segment header: {}", header.front(), header);
  return {parse_segment_index(first), second};
}

// Serves linear terms, common expressions and starting values alike, so the index is not checked
// against any size here; that is left to the users of the result.
Entry parse_var_coef_line(std::string_view line) {
  const auto [index, value] = split_fields<2>(line);
  if (value.empty()) refuse("malformed var/coef line: '{}'", line);
  return {read_number<Count>(index, "var idx"), read_number<double>(value, "coef")};
}

// Gives the lower and the upper bound: `0 1 5` becomes (1, 5), `1 8` becomes (-kNoBound, 8) and `4
// 3` becomes (3, 3).
std::pair<double, double> parse_bound_line(std::string_view line) {
  const auto fields = split_fields<3>(line);
  const auto kind = read_number<std::int32_t>(fields[0], "bound kind");
  // A file marks an absent bound by its kind or by an infinite value; a NaN would drop it unseen.
  const auto bound = [&](std::string_view field, std::string_view label) {
    const auto value = read_number<double>(field, "{}", label);
    if (std::isnan(value)) refuse("bound kind {} has a NaN value: '{}'", kind, line);
    return value;
  };
  const auto only_value = [&](std::string_view label) {
    if (fields[1].empty()) refuse("bound kind {} needs 1 value: '{}'", kind, line);
    return bound(fields[1], label);
  };
  switch (static_cast<BoundKind>(kind)) {
    case BoundKind::Range:
      if (fields[2].empty()) refuse("bound kind 0 needs 2 values: '{}'", line);
      return {bound(fields[1], "lo"), bound(fields[2], "hi")};
    case BoundKind::Upper:
      return {-kNoBound, only_value("hi")};
    case BoundKind::Lower:
      return {only_value("lo"), kNoBound};
    case BoundKind::Free:
      return {-kNoBound, kNoBound};
    case BoundKind::Equal: {
      const double value = only_value("eq");
      return {value, value};
    }
    case BoundKind::Complementarity:
      refuse("complementarity (kind 5) bounds are not supported");
  }
  // Reached by numbers outside 0 to 5, such as 7: the cast keeps them and no case matches.
  refuse("unknown bound kind {}", kind);
}

/// Reads the ten header lines and returns the model that they describe without any segment.
NlFile read_header(LineReader& lines, std::size_t text_length) {
  const auto format = lines.next_content_line();
  if (!format) refuse("empty .nl file");
  if (format->data.front() != 'g') {
    refuse("only ASCII (g-) .nl files supported; got header '{}'", format->data);
  }

  const std::string_view sizes = lines.next_data_line();
  const auto [n, m, num_obj] = split_fields<3>(sizes);
  if (num_obj.empty()) refuse("malformed line 2: '{}'", sizes);
  NlFile file;
  file.n = read_number<Count>(n, "n");
  file.m = read_number<Count>(m, "m");
  file.num_obj = read_number<Count>(num_obj, "num_obj");
  for (int line = 0; line < kIgnoredHeaderLines; ++line) lines.next_data_line();

  // A text of 500 bytes may declare up to 1048576 of each, a longer one as many as it has bytes,
  // up to `kMaxCount`. The check has to precede the `assign` calls, so that a few digits cannot
  // demand a huge allocation. The ceiling also lets later casts to `Index` keep their value.
  const std::size_t limit = std::clamp(text_length, kAlwaysPlausibleCount, kMaxCount);
  for (const auto& [name, count] :
       {std::pair{"n", file.n}, {"m", file.m}, {"num_obj", file.num_obj}}) {
    if (count > limit) refuse("{}: {} exceeds the limit of {} for this file", name, count, limit);
  }

  // These defaults remain wherever the file says nothing, since a segment may be absent and the
  // starting segments may list just some entries.
  file.con_exprs.assign(file.m, ExprArena::kZero);
  file.x_l.assign(file.n, -kNoBound);
  file.x_u.assign(file.n, kNoBound);
  file.g_l.assign(file.m, -kNoBound);
  file.g_u.assign(file.m, kNoBound);
  file.x0.assign(file.n, 0.0);
  file.lambda0.assign(file.m, 0.0);
  return file;
}

/// Fills a model from the segments that follow the header, in whatever order they come.
class SegmentReader {
 public:
  SegmentReader(LineReader& lines, NlFile& file)
      : lines_(lines), file_(file), parser_(lines, file.expressions, file.n) {}

  void read_all() {
    while (const auto header = lines_.next_content_line()) read_segment(header->data);
    // Grouping waits for the end because J segments come in any order and may repeat a row.
    // `gather` walks the list twice, to count and to place, and keeps file order within a row:
    // terms of rows 1, 0, 1 become one term in row 0 and two in row 1.
    file_.con_linear = Ragged<LinearTerm>::gather(file_.m, [&](auto add) {
      for (const auto& term : row_terms_) add(term.row, {term.var, term.coef});
    });
  }

 private:
  struct RowTerm {
    Index row;
    Index var;
    double coef;
  };

  void read_segment(std::string_view header) {
    // clang-format off
    switch (header.front()) {
      case 'C': return read_constraint(header);
      case 'F': return read_function(header);
      case 'G': return read_objective_terms(header);
      case 'J': return read_constraint_terms(header);
      case 'O': return read_objective(header);
      case 'S': return read_suffix(header);
      case 'V': return read_common_expression(header);
      case 'b': return read_bounds(file_.x_l, file_.x_u);
      case 'd': return read_start(header, file_.lambda0, "constraint", 'm');
      case 'k': return skip_column_counts(header);
      case 'r': return read_bounds(file_.g_l, file_.g_u);
      case 'x': return read_start(header, file_.x0, "variable", 'n');
      default:  refuse("unknown .nl segment tag '{}'", base::first_character(header));
    }
    // clang-format on
  }

  void read_constraint(std::string_view header) {
    const Count row = parse_segment_index(header);
    if (row >= file_.m) refuse("C{} out of range; m={}", row, file_.m);
    file_.con_exprs[row] = parser_.parse_expr();
  }

  void read_objective(std::string_view header) {
    const auto [objective, sense] = parse_indexed_header(header);
    // Zero means minimise, and any other number maximise.
    const bool minimize = read_number<std::int32_t>(sense, "O kind") == 0;
    const ExprId body = parser_.parse_expr();
    // The body of another objective is parsed all the same, since that is what moves the reader
    // past its lines.
    if (objective != 0) return;
    file_.minimize = minimize;
    file_.obj_expr = body;
  }

  // Only the index has to be readable: a kind or argument count that does not parse becomes 0.
  void read_function(std::string_view header) {
    const auto [id, kind, nargs, name] = split_fields<4>(header);
    file_.funcs.push_back({.name = std::string(name),
                           .id = parse_segment_index(id),
                           .kind = base::parse_integer<std::uint64_t>(kind).value_or(0),
                           .nargs = base::parse_integer<std::int64_t>(nargs).value_or(0)});
  }

  // `tag` and `segment` serve the message alone. The range check comes before the cast, because a
  // narrower `Index` could turn a huge number into a valid one.
  LinearTerm read_term(char tag, Count segment) {
    const auto [var, coef] = parse_var_coef_line(lines_.next_data_line());
    if (var >= file_.n) {
      refuse("{}{} entry variable index {} out of range (n={})", tag, segment, var, file_.n);
    }
    return {static_cast<Index>(var), coef};
  }

  void read_objective_terms(std::string_view header) {
    const auto [objective, count_text] = parse_indexed_header(header);
    const auto count = read_number<Count>(count_text, "G nz");
    std::vector<LinearTerm> terms;
    for (Count k = 0; k < count; ++k) terms.push_back(read_term('G', objective));
    // A repeated G0 replaces the earlier terms, whereas those of repeated J segments accumulate.
    if (objective == 0) file_.obj_linear = std::move(terms);
  }

  void read_constraint_terms(std::string_view header) {
    const auto [row, count_text] = parse_indexed_header(header);
    const auto count = read_number<Count>(count_text, "J nz");
    if (row >= file_.m) refuse("J{} out of range", row);
    for (Count k = 0; k < count; ++k) {
      const LinearTerm term = read_term('J', row);
      row_terms_.push_back({static_cast<Index>(row), term.var, term.coef});
    }
  }

  // The linear terms stand ahead of the expression in the file, so `common_terms_` holds them
  // until the body has been parsed.
  void read_common_expression(std::string_view header) {
    const auto [index, count_text] = parse_indexed_header(header);
    const auto count = read_number<Count>(count_text, "V nlin");
    common_terms_.clear();
    for (Count k = 0; k < count; ++k) {
      common_terms_.push_back(parse_var_coef_line(lines_.next_data_line()));
    }
    const ExprId body = common_terms_.empty() ? parser_.parse_expr() : parse_expr_plus_terms();

    // Definitions are numbered on from the variables without gaps: with n = 3 and two already
    // defined, the next must be V5. The count is taken before `define_common` adds this one.
    const std::size_t expected = file_.n + file_.expressions.common_count();
    if (index < file_.n) refuse("V{} below n={}", index, file_.n);
    if (index != expected)
      refuse("V-segment index V{} out of order; expected V{}", index, expected);
    file_.expressions.define_common(body);
  }

  // Builds the body plus the sum of coef · v. A node is appended before its operands and closed
  // after them, so the order of the calls shapes the tree. Terms (0, 2) and (1, 1) give a sum of
  // the body, the product 2 · v0, and v1 without a product.
  ExprId parse_expr_plus_terms() {
    ExprArena& arena = file_.expressions;
    const ExprId sum = arena.append(NlExpr::combining(ExprKind::Fold, TapeOp::Add));
    parser_.parse_expr();
    for (const auto [index, coef] : common_terms_) {
      if (coef == 1.0) {
        arena.append(parser_.resolve_v_index(index));
        continue;
      }
      const ExprId product = arena.append(NlExpr::combining(ExprKind::Operation, TapeOp::Mul));
      arena.append(NlExpr::constant(coef));
      arena.append(parser_.resolve_v_index(index));
      arena.close(product);
    }
    arena.close(sum);
    return sum;
  }

  // The header line is not asked for a count; the size of the vectors decides how many lines are
  // taken, one per variable or constraint.
  void read_bounds(std::span<double> lower, std::span<double> upper) {
    for (std::size_t i = 0; i < lower.size(); ++i) {
      std::tie(lower[i], upper[i]) = parse_bound_line(lines_.next_data_line());
    }
  }

  // Entries that the segment does not list keep their value, which is 0 from the header unless an
  // earlier segment set it. For a repeated index the last line wins.
  void read_start(std::string_view header, std::span<double> start, std::string_view item,
                  char size_name) {
    const char tag = header.front();
    const auto count = base::parse_integer<Count>(without_tag(split_fields<1>(header)[0], tag));
    if (!count) refuse("malformed {}-segment header: {}", tag, header);
    for (Count k = 0; k < *count; ++k) {
      const auto [i, value] = parse_var_coef_line(lines_.next_data_line());
      if (i >= start.size()) {
        refuse("{}-segment {} index {} out of range ({}={})", tag, item, i, size_name,
               start.size());
      }
      start[i] = value;
    }
  }

  void skip_column_counts(std::string_view header) {
    const Count count = parse_segment_index(header);
    // One line per variable but the last: n = 4 gives 3. The test for 0 keeps the unsigned
    // subtraction from wrapping.
    const Count expected = file_.n > 0 ? file_.n - 1 : 0;
    if (count != expected) {
      refuse(
          "k-segment declares {} column-count lines but the standard count for n={} variables is "
          "{}",
          count, file_.n, expected);
    }
    for (Count k = 0; k < count; ++k) lines_.next_data_line();
  }

  void read_suffix(std::string_view header) {
    const auto [first, count_text, name_text] = split_fields<3>(header);
    if (name_text.empty()) {
      refuse("malformed S-segment header: '{}' (expected `S<kind> <n> <name>`)", header);
    }
    const std::string_view kind_text = without_tag(first, 'S');
    const auto kind = read_number<std::uint32_t>(kind_text, "S kind '{}'", kind_text);
    const auto count = read_number<Count>(count_text, "S nentries");
    const std::string name(name_text);

    // Reads the entries as real or integer values, as the kind's bit says, and files them under
    // the name. A later suffix with the same name, type and target replaces the earlier one.
    const auto read_into = [&](auto& integers, auto& reals, std::optional<std::size_t> dimension) {
      if ((kind & kRealSuffixBit) != 0) {
        store(read_suffix_values<double>(name, count, dimension), reals[name]);
      } else {
        store(read_suffix_values<std::int32_t>(name, count, dimension), integers[name]);
      }
    };
    NlSuffixes& suffixes = file_.suffixes;
    switch (static_cast<SuffixTarget>(kind & kSuffixTargetBits)) {
      case SuffixTarget::Variables:
        return read_into(suffixes.var_int, suffixes.var_real, file_.n);
      case SuffixTarget::Constraints:
        return read_into(suffixes.con_int, suffixes.con_real, file_.m);
      case SuffixTarget::Objectives:
        return read_into(suffixes.obj_int, suffixes.obj_real, file_.num_obj);
      case SuffixTarget::Problem:
        return read_into(suffixes.prob_int, suffixes.prob_real, std::nullopt);
    }
  }

  /// Without a dimension the suffix has a single value, which is filed under index 0.
  template <class Value>
  Suffix<Value> read_suffix_values(std::string_view name, Count count,
                                   std::optional<std::size_t> dimension) {
    const std::string_view type = std::is_integral_v<Value> ? "int" : "real";
    Suffix<Value> values;
    for (Count k = 0; k < count; ++k) {
      const std::string_view line = lines_.next_data_line();
      const auto [index_text, value] = split_fields<2>(line);
      if (value.empty()) refuse("malformed S-segment entry '{}' (expected `<idx> <value>`)", line);
      const auto index = read_number<Count>(index_text, "S entry idx '{}'", index_text);
      if (dimension && index >= *dimension) {
        refuse("S-suffix '{}' index {} out of range for target dim {}", name, index, *dimension);
      }
      // For the problem the entry's own index must still be a number but is not used; of several
      // entries the last one stays.
      values[dimension ? static_cast<Index>(index) : 0] =
          read_number<Value>(value, "S {} entry value '{}'", type, value);
    }
    return values;
  }

  template <class Value>
  static void store(Suffix<Value> values, Suffix<Value>& destination) {
    destination = std::move(values);
  }

  // Serves problem suffixes, whose destination is a bare value instead of a `Suffix`.
  template <class Value>
  static void store(Suffix<Value> values, Value& destination) {
    destination = values[0];
  }

  LineReader& lines_;
  NlFile& file_;
  ExpressionParser parser_;
  std::vector<RowTerm> row_terms_;
  std::vector<Entry> common_terms_;
};

}  // namespace

base::Expected<NlFile, std::string> parse_nl(std::string_view text) {
  // Catches refusals only; an exception of another type, such as a failed allocation, passes
  // through to the caller.
  return unless_refused([&] {
    LineReader lines(text);
    NlFile file = read_header(lines, text.size());
    SegmentReader(lines, file).read_all();
    return file;
  });
}

}  // namespace tarsel::nl
