/*
 * Calls the functions of a sample shared library, first from models that find it through the
 * AMPLFUNC variable and then directly through ExternalLibrary. The model tests compare values and
 * derivatives with the same expression written out, and check which calls end as NaN and which
 * stop the build. The direct tests check that two loads share one table and that a failed call
 * says why.
 */
#include "tarsel/nl/external_library.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/captured_log.h"
#include "support/nl_text.h"
#include "support/scoped_environment.h"

namespace tarsel::nl {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsNan;
using testing::nl_model;
using testing::NlEvaluation;
using testing::ScopedEnvironment;
using ::testing::StartsWith;
using namespace std::string_view_literals;

constexpr const char* kLibrary = SAMPLE_FUNCTIONS_PATH;

TEST(ExternalFunctions, TakePartInTheChainRuleAndOutliveTheirModel) {
  // Blanks and line ends around a path must not become part of it.
  const ScopedEnvironment list("AMPLFUNC", base::format("\n  {} \r\n", kLibrary));
  // The numbers go to a = v0 * v2, b = v1 and c = cos(v0), and the string between them is passed
  // over, so the model below is sin(a * b^2 * c^3) written out. What nl_model returned is gone
  // before the evaluation; the model made by apply_variation has to keep the library usable.
  NlModel called = nl_model(3, 0, "F7 1 -1 monomial;O0 0;o41;f7 4;o2;v0;v2;h1:s;v1;o46;v0")
                       .apply_variation({})
                       .value();
  NlModel written = nl_model(3, 0, "O0 0;o41;o2;o2;o2;v0;v2;o82;v1;o5;o46;v0;n3");
  const std::vector x{0.3, 0.8, 1.7};
  const NlEvaluation found(called, x);
  const NlEvaluation expected(written, x);
  EXPECT_NEAR(found.f, expected.f, 1e-14);
  EXPECT_THAT(found.gradient,
              ::testing::Pointwise(::testing::DoubleNear(1e-14), expected.gradient));
  EXPECT_THAT(found.hessian, ::testing::Pointwise(::testing::DoubleNear(1e-14), expected.hessian));
}

TEST(ExternalFunctions, ReceiveNumbersAndStringsInOrderAndFailAsNan) {
  const ScopedEnvironment list("AMPLFUNC", kLibrary);
  // digits gets 2, a string of length 3, 4 and a string of length 0, hence 2340. The declared
  // length ends the first string at a#b, so # starts no comment there. complain reports an error
  // at v0 = 0, which turns its value and derivatives into NaN.
  NlModel model = nl_model(1, 1,
                           "F0 1 -1 digits;F1 0 1 complain;"
                           "O0 0;f0 4;n2;  h3:a#bcd;n4;h0:;C0;f1 1;v0");
  const NlEvaluation at(model, std::vector{0.0});
  EXPECT_EQ(at.f, 2340);
  EXPECT_THAT(at.g, ElementsAre(IsNan()));
  EXPECT_THAT(at.jacobian, ElementsAre(IsNan()));
  EXPECT_THAT(at.hessian, ElementsAre(IsNan()));
}

TEST(ExternalFunctions, UnresolvedOnesFailTheBuild) {
  const auto refusal = [](const std::string& libraries, std::string_view segments) {
    const ScopedEnvironment list("AMPLFUNC", libraries);
    const auto model = testing::try_nl_model(testing::nl_text(1, 0, segments));
    return model ? "accepted" : model.error();
  };
  constexpr std::string_view kCall = "F0 0 0 seed;O0 0;f0 0";
  // The call sits in a common expression that nothing uses, so the missing library does no harm.
  EXPECT_EQ(refusal("absent.so", "F0 0 0 seed;V1 0;f0 0"), "accepted");
  EXPECT_THAT(refusal("\xFF", kCall), StartsWith("problem uses external functions but AMPLFUNC"));
  // One bad path fails the build, although the library before it has seed.
  EXPECT_THAT(refusal(base::format("{}\nabsent.so", kLibrary), kCall),
              StartsWith("AMPLFUNC: failed to open 'absent.so': "));
  EXPECT_THAT(refusal(NO_FUNCTIONS_PATH, kCall), StartsWith("AMPLFUNC: no funcadd_ASL in '"));
  EXPECT_EQ(refusal("", kCall),
            "external function 'seed' (id 0) not found in any library on AMPLFUNC");
  // f5 comes first in the text, but the refusal names id 3.
  EXPECT_EQ(refusal(kLibrary, "O0 0;o0;f5 0;f3 0"), "funcall id 3 has no F<3> declaration");
}

TEST(ExternalLibrary, ServesEveryLoadFromOneTable) {
  const testing::CapturedLog log;
  const auto first = ExternalLibrary::load(kLibrary).value();
  const auto second = ExternalLibrary::load(kLibrary).value();
  // Gives 1 if the table passed with the call is the one the library saw when it first registered.
  EXPECT_EQ(second->call_external("has_first_exports", {}, Derivatives::None)->value, 1);
  // The sample's clean-up and reset callbacks would leave -1 here.
  EXPECT_EQ(second->call_external("seed", {}, Derivatives::None)->value, 1);
  EXPECT_THAT(log.text(), HasSubstr("external library registered an AtReset callback; ignoring"));
}

TEST(ExternalLibrary, SaysWhyACallFails) {
  struct Case {
    std::string_view name;
    std::vector<ExternalArgValue> args;
    std::string message;
  };
  // The NUL check comes before the one for undeclared string arguments, as complain takes no
  // strings; the sv literal keeps the bytes after the NUL. The last row fills the message buffer
  // without a terminator, so the reader has to stop at 1024 characters.
  const Case cases[] = {
      {"Seed", {}, "no such external function 'Seed'"},
      {"seed", {1.0}, "external 'seed' expects 0 args, got 1"},
      {"monomial", {1.0, "a"}, "external 'monomial' expects at least 3 args, got 2"},
      {"complain", {"a\0b"sv}, "external 'complain' string arg contains NUL"},
      {"complain",
       {"a"},
       "external 'complain' is not declared FUNCADD_STRING_ARGS but was called with string "
       "arguments"},
      {"complain", {0.0}, "external 'complain' reported: no luck"},
      {"complain", {1.0}, "external 'complain' reported: bad \uFFFD"},
      {"complain", {2.0}, "external 'complain' reported: " + std::string(1024, 'x')},
  };
  const auto library = ExternalLibrary::load(kLibrary).value();
  for (const auto& [name, args, message] : cases) {
    EXPECT_EQ(library->call_external(name, args, Derivatives::Second).error(), message);
  }
}

}  // namespace
}  // namespace tarsel::nl
