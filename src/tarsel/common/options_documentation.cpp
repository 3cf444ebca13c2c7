/*
 * Turns a registry of options into a plain-text reference. The options are visited once, in
 * registration order, and small helpers append the type, default, range, permitted values and
 * wrapped description of each one that is shown. The helpers keep no state; all that is carried
 * from one option to the next is the last heading printed. The mode changes nothing but the notice
 * in front of the text.
 */
#include "tarsel/common/options_documentation.h"

#include "base/extrema.h"
#include "base/format.h"
#include "base/number_text.h"
#include "base/text.h"

namespace tarsel {
namespace {

constexpr std::size_t kParagraphWidth = 76;

std::string mode_notice(PrintOptionsMode mode) {
  constexpr std::string_view kNotice =
      "output for print_options_mode is not yet implemented; falling through to plain text.";
  if (mode == PrintOptionsMode::Latex) return base::format("% tarsel: latex {}\n\n", kNotice);
  if (mode == PrintOptionsMode::Doxygen) {
    return base::format("<!-- tarsel: doxygen {} -->\n\n", kNotice);
  }
  return "";
}

struct TypeAndDefault {
  static std::string lines(std::string_view type, std::string_view value) {
    return base::format("   type:    {}\n   default: {}\n", type, value);
  }
  std::string operator()(double value) const { return lines("Number", base::decimal_text(value)); }
  std::string operator()(Index value) const { return lines("Integer", std::to_string(value)); }
  std::string operator()(const std::string& value) const {
    return lines("String", base::format("\"{}\"", value));
  }
};

// A missing bound is shown as an open end at infinity, so a strict lower bound of 0 alone gives a
// round bracket on both sides. With neither bound there is no line.
std::string range_line(const OptionRange& range) {
  if (!range.lower && !range.upper) return "";
  const OptionBound lower = range.lower.value_or(OptionBound{-base::kInfinity, true});
  const OptionBound upper = range.upper.value_or(OptionBound{base::kInfinity, true});
  return base::format("   range:   {}{}, {}{}\n", lower.strict ? '(' : '[',
                      base::decimal_text(lower.value), base::decimal_text(upper.value),
                      upper.strict ? ')' : ']');
}

std::string value_lines(const std::vector<OptionChoice>& choices) {
  std::string text = choices.empty() ? "" : "   values:\n";
  for (const auto& [value, description] : choices) {
    text += description.empty() ? base::format("     - {}\n", value)
                                : base::format("     - {}: {}\n", value, description);
  }
  return text;
}

// Fills lines greedily. The width leaves out the indent of three spaces, and a word longer than
// the width is not cut but gets a line of its own.
std::string wrapped(std::string_view paragraph) {
  std::string text;
  std::string line;
  const auto finish_line = [&] { text += base::format("   {}\n", std::exchange(line, "")); };
  for (const std::string_view word : base::words(paragraph)) {
    // The 1 counts the joining space: a line of 70 characters still takes a word of 5, which makes
    // 76, but a word of 6 starts a new line.
    if (!line.empty() && line.size() + 1 + word.size() > kParagraphWidth) finish_line();
    if (!line.empty()) line += ' ';
    line += word;
  }
  // An empty paragraph still yields a line, which keeps the gaps between the paragraphs of a long
  // description.
  if (!line.empty() || paragraph.empty()) finish_line();
  return text;
}

std::string entry_text(const RegisteredOption& option) {
  std::string text = base::format("{}: {}\n", option.name, option.short_description);
  text += std::visit(TypeAndDefault(), option.default_value);
  text += range_line(option.range);
  text += value_lines(option.valid_strings);
  if (!option.long_description.empty()) {
    text += '\n';
    for (const auto paragraph : base::split(option.long_description, '\n')) {
      text += wrapped(paragraph);
    }
  }
  return text + '\n';
}

}  // namespace

PrintOptionsMode parse_print_options_mode(std::string_view text) {
  const std::string mode = base::ascii_lower(base::trim(text));
  if (mode == "latex") return PrintOptionsMode::Latex;
  if (mode == "doxygen") return PrintOptionsMode::Doxygen;
  return PrintOptionsMode::Text;
}

std::string options_documentation_text(const RegisteredOptions& registry, PrintOptionsMode mode,
                                       bool show_advanced) {
  std::string text = mode_notice(mode);
  std::string heading;
  for (const RegisteredOption& option : registry.registered_options_in_order()) {
    if (option.advanced && !show_advanced) continue;
    if (option.short_description.empty() && option.long_description.empty()) continue;
    const std::string category = option.category.empty() ? "Uncategorized" : option.category;
    // Compared after the skips above, so a category whose options are all hidden gets no heading.
    // One that returns after another category is headed again.
    if (category != heading) {
      text += base::format("{}### {} ###\n\n", heading.empty() ? "" : "\n", category);
      heading = category;
    }
    text += entry_text(option);
  }
  return text;
}

}  // namespace tarsel
