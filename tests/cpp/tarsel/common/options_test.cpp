/*
 * Checks the option registry, the typed option list built on it and the documentation printed from
 * it. A setter looks the name up, checks type and range, and stores text that the getters parse
 * back, so the tests set values and then inspect the getters, the error messages or the listing of
 * user options. Most tests use the full catalogue, while a few build a small registry or pass none
 * at all.
 */
#include <gmock/gmock.h>

#include <bit>
#include <random>

#include "base/extrema.h"
#include "tarsel/common/option_catalogue.h"
#include "tarsel/common/options_documentation.h"
#include "tarsel/common/options_list.h"

namespace tarsel {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(OptionCatalogue, EveryOptionAcceptsItsDefault) {
  const auto& all = option_catalogue().registered_options_in_order();
  // The exact count and the two end names pin the registration order, so adding an option at
  // either end or anywhere between needs an edit here.
  ASSERT_EQ(all.size(), 403U);
  EXPECT_EQ(all.front().name, "print_level");
  EXPECT_EQ(all.back().name, "fbbt_max_constraints");

  OptionsList options;
  int undocumented = 0;
  for (const RegisteredOption& option : all) {
    const auto& value = option.default_value;
    // The declared type picks both the setter and the variant alternative. A default held as
    // another alternative makes std::get throw, so a mismatch cannot pass unnoticed.
    const auto stored = option.option_type() == OptionType::Number
                            ? options.set_numeric_value(option.name, std::get<double>(value))
                        : option.option_type() == OptionType::Integer
                            ? options.set_integer_value(option.name, std::get<Index>(value))
                            : options.set_string_value(option.name, std::get<std::string>(value));
    EXPECT_TRUE(stored.has_value()) << option.name;
    undocumented += option.short_description.empty() && option.long_description.empty() ? 1 : 0;
  }
  EXPECT_EQ(undocumented, 14);
}

TEST(OptionCatalogue, NoNumericOptionTakesNaN) {
  OptionsList options;
  for (const RegisteredOption& option : option_catalogue().registered_options_in_order()) {
    if (option.option_type() != OptionType::Number) continue;
    // NaN compares false with any bound, so a check written as "refuse if below or above" would
    // let it in. Options with no declared range must refuse it too.
    EXPECT_FALSE(options.set_numeric_value(option.name, base::kNaN)) << option.name;
  }
  EXPECT_EQ(options.user_options_text(), "");
}

TEST(RegisteredOptions, RefusesASecondOptionOfTheSameName) {
  RegisteredOptions registry;
  ASSERT_TRUE(registry.add_option({.name = "tol", .default_value = 1.0}));
  // Names are matched without regard to case, so Tol collides with tol, while the message keeps
  // the spelling of the refused call.
  const auto again = registry.add_option({.name = "Tol", .default_value = 2.0});
  ASSERT_FALSE(again);
  EXPECT_THAT(again.error().display_text(),
              ::testing::MatchesRegex("Exception of type: OPTION_ALREADY_REGISTERED in file "
                                      "\"registered_options.cpp\" at line [0-9]+:\n"
                                      " Exception message: Option Tol already registered\\."));
  // A lookup ignores case and drops one prefix, so x.TOL finds tol; two prefixes are too many and
  // give a null pointer.
  EXPECT_EQ(registry.find_registered_option("x.TOL")->name, "tol");
  EXPECT_EQ(registry.find_registered_option("a.b.tol"), nullptr);
}

TEST(OptionsList, SaysWhyASettingIsRefused) {
  OptionsList options;
  // The messages repeat the name as the caller spelled it. The value 4294967301 is 2^32 + 5:
  // narrowed to 32 bits before the range check it would become 5 and be accepted, so the check has
  // to see the wide value.
  const std::pair<OrException<bool>, const char*> cases[] = {
      {options.set_numeric_value("bound_push", 1), R"(Unknown option "bound_push".)"},
      {options.set_integer_value("Tol", 1), R"(Option "Tol" is not an integer option.)"},
      {options.set_string_value("tol", "1"), R"(Option "tol" is not a string option.)"},
      {options.set_numeric_value("max_iter", 1), R"(Option "max_iter" is not a numeric option.)"},
      {options.set_string_value("sb", "Y"), R"(Invalid value "Y" for string option "sb".)"},
      {options.set_numeric_value("tol", 0), R"(Numeric value 0 for option "tol" out of range.)"},
      {options.set_numeric_value("kappa_d", base::kNaN),
       R"(Numeric value NaN for option "kappa_d" out of range.)"},
      {options.set_integer_value("print_level", 13),
       R"(Integer value 13 for option "print_level" out of range.)"},
      {options.set_integer_value("max_iter", 4294967301),
       R"(Integer value 4294967301 for option "max_iter" out of range.)"},
  };
  for (const auto& [result, message] : cases) {
    ASSERT_FALSE(result) << message;
    EXPECT_EQ(result.error().message, message);
  }
  // A refused setting must leave no trace, not even an empty entry.
  EXPECT_EQ(options.user_options_text(), "");
}

TEST(OptionsList, DoublesReadBackBitForBit) {
  OptionsList options;
  std::mt19937_64 bits(2);
  for (int trial = 0; trial < 1000; ++trial) {
    // Random bit patterns spread over the whole exponent range and both signs, which
    // decimal-looking samples would not. NaN patterns are skipped because setters refuse them and
    // NaN never equals itself.
    const auto value = std::bit_cast<double>(bits());
    if (std::isnan(value)) continue;
    ASSERT_TRUE(options.set_numeric_value("obj_scaling_factor", value));
    EXPECT_EQ(options.user_number("obj_scaling_factor"), value);
  }
}

TEST(OptionsList, TracksPrefixesReplacementAndUse) {
  OptionsList options;
  EXPECT_TRUE(*options.set_numeric_value("abc.Tol", 0.5));
  // The setters return two things: an error when the setting is invalid, and otherwise whether it
  // was stored. Setting mu_strategy with allow_clobber off makes the later attempt yield false
  // without being an error.
  EXPECT_TRUE(*options.set_string_value("mu_strategy", "ADAPTIVE", {.allow_clobber = false}));
  EXPECT_FALSE(*options.set_string_value("mu_strategy", "monotone"));
  EXPECT_TRUE(*options.set_integer_value("max_iter", 5, {.dont_print = true}));

  // The value was set under abc. alone, so the plain name has no user value and falls back to the
  // default 1e-8, while a read with the prefix finds 0.5.
  EXPECT_EQ(options.user_number("tol"), std::nullopt);
  EXPECT_EQ(options.get_numeric_value("tol")->value, 1e-8);
  EXPECT_EQ(options.get_numeric_value("tol", "abc.")->value, 0.5);
  // The listing shows stored text in lower case. The read through abc. marked tol as used,
  // mu_strategy was not read, and max_iter is left out because of dont_print.
  EXPECT_EQ(options.user_options_text(),
            "abc.tol 5.000000000000000000e-1 (used)\nmu_strategy adaptive (notused)\n");
}

TEST(OptionsList, ParsesStoredTextWithoutARegistry) {
  // With no registry there is no type to check and no default to fall back on, so text is
  // interpreted when it is read. The exponent letter D is accepted as E, and the surrounding
  // blanks are kept in storage.
  OptionsList options(nullptr);
  ASSERT_TRUE(options.set_string_value("a", " 1.5D-3 "));
  EXPECT_EQ(options.user_number("a"), 0.0015);
  EXPECT_EQ(options.get_integer_value("a").error().message,
            R"(Option "a": cannot parse value " 1.5d-3 " as Integer.)");
  EXPECT_EQ(options.get_bool_value("b").error().message, R"(Option "b" has non-boolean value "".)");
}

TEST(OptionsDocumentation, LaysOutCategoriesRangesValuesAndParagraphs) {
  // The length is chosen to hit the wrapping limit: 3 columns of indent, 74 letters and " x" make
  // 79 and stay on one line, while " xy" makes 80 and wraps.
  const std::string word(74, 'w');
  RegisteredOptions registry;
  ASSERT_TRUE(registry.add_option({.name = "a",
                                   .default_value = 1e-8,
                                   .range = {.lower = OptionBound{0, true}},
                                   .long_description = word + " x\n\n" + word + " xy"}));
  // The category applies to options added afterwards, so option a stays under Uncategorized.
  registry.set_registering_category("C");
  ASSERT_TRUE(registry.add_option({.name = "undocumented", .default_value = 1}));
  ASSERT_TRUE(registry.add_option({.name = "b",
                                   .default_value = "no",
                                   .valid_strings = {"no", {"yes", "do it"}},
                                   .short_description = "B.",
                                   .advanced = true}));

  const std::string first =
      "### Uncategorized ###\n\na: \n   type:    Number\n   default: 0.00000001\n"
      "   range:   (0, inf)\n\n   " +
      word + " x\n   \n   " + word + "\n   xy\n\n";
  // Without advanced options category C has nothing to show, so its heading is dropped as well.
  // The option with no description is missing from both listings.
  EXPECT_EQ(options_documentation_text(registry, PrintOptionsMode::Text, false), first);
  EXPECT_EQ(options_documentation_text(registry, PrintOptionsMode::Text, true),
            first + "\n### C ###\n\nb: B.\n   type:    String\n   default: \"no\"\n   values:\n" +
                "     - no\n     - yes: do it\n\n");
  EXPECT_THAT(options_documentation_text(registry, parse_print_options_mode(" LaTeX "), false),
              StartsWith("% tarsel: latex output"));
  // Small defaults are written out in plain decimals without an exponent, and an inclusive bound
  // prints as a square bracket.
  EXPECT_THAT(options_documentation_text(option_catalogue(), PrintOptionsMode::Text, false),
              HasSubstr("   default: 0.000000000000002220446049250313\n   range:   [0, inf)\n"));
}

}  // namespace
}  // namespace tarsel
