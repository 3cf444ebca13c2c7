// Any setting must be either refused or stored as given, and a solve must end with a status
// whatever settings were stored.

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "base/check.h"
#include "base/text.h"
#include "fuzzed_values.h"
#include "support/known_problems.h"
#include "support/test_solve.h"
#include "tarsel/common/option_catalogue.h"

namespace {

using namespace tarsel;

constexpr int kMostSettings = 120;
constexpr std::size_t kLongestText = 24;
constexpr Index kMostIterations = 25;

void set_text(OptionsList& options, const std::string& name, const std::string& text) {
  if (!options.set_string_value(name, text)) return;
  base::check(options.get_string_value(name)->value == base::ascii_lower(text), "a text changed");
}

void set_integer(OptionsList& options, const std::string& name, std::int64_t integer) {
  if (!options.set_integer_value(name, integer)) return;
  base::check(options.get_integer_value(name)->value == integer, "an integer changed");
}

void set_number(OptionsList& options, const std::string& name, double number) {
  if (!options.set_numeric_value(name, number)) return;
  const double stored = options.get_numeric_value(name).value().value;
  base::check(stored == number || (std::isnan(stored) && std::isnan(number)), "a number changed");
}

template <class Sequence>
const auto& pick(FuzzedDataProvider& input, const Sequence& sequence) {
  return sequence[input.ConsumeIntegralInRange<std::size_t>(0, sequence.size() - 1)];
}

/// A name and a value that need not exist or belong together.
void set_anything(OptionsList& options, FuzzedDataProvider& input) {
  std::string name = input.ConsumeRandomLengthString(kLongestText);
  if (input.ConsumeBool())
    name += pick(input, option_catalogue().registered_options_in_order()).name;
  set_text(options, name, input.ConsumeRandomLengthString(kLongestText));
  set_integer(options, name, input.ConsumeIntegral<std::int64_t>());
  set_number(options, name, wild_number(input));
}

/// A value of the option's own type. Integers stay small: many of them count repetitions.
void set_registered(OptionsList& options, FuzzedDataProvider& input) {
  const RegisteredOption& option = pick(input, option_catalogue().registered_options_in_order());
  switch (option.option_type()) {
    case OptionType::Number:
      return set_number(options, option.name, wild_number(input));
    case OptionType::Integer:
      return set_integer(options, option.name, input.ConsumeIntegralInRange(-2, 12));
    case OptionType::String:
      return set_text(options, option.name, std::string(pick(input, option.valid_strings).value));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  OptionsList never_solved;
  set_anything(never_solved, input);
  static_cast<void>(never_solved.user_options_text());

  static const auto problems = [] {
    std::vector<testing::Formulas> all = {testing::infeasible_circle()};
    for (const auto& known : testing::known_problems()) all.push_back(known.formulas);
    return all;
  }();
  testing::TestSolve solve(pick(input, problems), {{"max_iter", kMostIterations}});
  for (int setting = 0; setting < kMostSettings && input.remaining_bytes() > 0; ++setting) {
    set_registered(solve.application.options, input);
  }
  try {
    solve.run();
  } catch (const base::InternalError& error) {
    // The one numerical failure that ends a call: Ruiz scaling of a matrix that is not finite.
    if (std::string_view(error.what()) != "scaling method failed") throw;
  }
  return 0;
}
