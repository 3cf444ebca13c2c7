/*
 * Compiles small models written as text segments and compares the outcome with known tapes,
 * sparsity patterns, colourings and derivatives. In the segments V defines a shared expression, O
 * and C an objective and a row, and G and J their linear terms. The tests read the compiled parts
 * directly or evaluate the model through NlEvaluation. The later ones use very large expressions
 * to check stack use, shared subexpressions and the limit on Hessian entries.
 */
#include "tarsel/nl/nl_model.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>

#include "support/nl_text.h"
#include "support/scoped_environment.h"

namespace tarsel::nl {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using testing::joined;
using testing::nl_model;
using testing::NlEvaluation;

/// Such as "10 22" for the entries (1, 0) and (2, 2).
std::string entries_of(const Ragged<Index>& rows) {
  std::string text;
  for (std::size_t row = 0; row < rows.size(); ++row) {
    for (const Index column : rows[row]) text += base::format(" {}{}", row, column);
  }
  // Drops the leading space; on empty text this erases nothing, so a pattern without entries gives
  // "". Row and column run together, which is unambiguous for single digits only.
  return text.erase(0, 1);
}

TEST(NlModel, CompilesOneShortTapeForEachSummand) {
  using enum TapeOp;
  // Constant factors move into the summands: (v0 + -2*v1) / -2 becomes v0 times a constant and
  // plain v1, whose factor of 1 needs no Mul. A zero divisor is not distributed, so the third case
  // stays one tape.
  const std::pair<std::string_view, std::vector<std::vector<TapeOp>>> cases[] = {
      {"o1;o2;v0;n2;o16;o16;v1", {{Const, Var, Mul}, {Var, Neg}}},
      {"o3;o54;2;v0;o2;n-2;v1;n-2", {{Const, Var, Mul}, {Var}}},
      {"o3;o0;v0;v1;n0", {{Var, Var, Add, Const, Div}}},
      {"o54;1;o54;0", {{Const}}},
      {"o5;o44;v0;n0", {{Const}}},
      {"o5;v0;n-3", {{Var, Mul, Mul, Const, Div}}},
      {"o5;v0;n9", {{Var, Const, Pow}}},
      {"o5;v0;v4", {{Var, Sqrt}}},
      {"o0;o2;v2;v2;v2", {{Var, Const, Var, Mul, Add, Mul}, {Var, Const, Var, Mul, Add}}},
  };
  for (const auto& [expression, expected] : cases) {
    // Here v2 is 2.5*v0 + v1, and v4 leads through v3 to 0.5, which is why v0^v4 compiles to Sqrt.
    // In v2*v2 the value of v2 is computed once and multiplied by itself.
    const NlModel model =
        nl_model(2, 0, base::format("V2 1;0 2.5;v1;V3 0;n0.5;V4 0;v3;O0 0;{}", expression));
    const auto& tapes = model.compiled().tape_set.tapes;
    std::vector<std::vector<TapeOp>> found(tapes.size());
    for (std::size_t t = 0; t < tapes.size(); ++t) {
      for (const TapeInstr& step : tapes[t]) found[t].push_back(step.op);
    }
    EXPECT_EQ(found, expected) << expression;
  }
}

TEST(NlModel, HessianPatternHoldsOnlyWhatCanBeNonzeroAndIsColouredGreedily) {
  struct Case {
    std::string_view expression;
    std::string_view entries;
    std::vector<Color> colors;
  };
  // Columns share a colour when no row of the full symmetric matrix holds both. In the last case
  // entries link neighbours only, so variable 3 can reuse colour 0. A variable without an entry
  // keeps -1.
  const Case cases[] = {
      {"o15;o11;2;v0;o3;v1;n3", "", {-1, -1, -1, -1}},
      {"o0;o2;v0;v1;o41;v2", "10 22", {0, 0, 0, -1}},
      {"o2;v0;o0;v0;v1", "00 10", {0, 1, -1, -1}},
      {"o3;v0;v1", "10 11", {0, 1, -1, -1}},
      {"o2;v3;o54;3;v0;v1;v2", "30 31 32", {0, 1, 2, 0}},
      {"o35;v0;o2;v1;v2;v3", "21", {-1, 0, 0, -1}},
      {"o44;o35;o2;v0;v1;v2;n0", "10 22", {0, 0, 0, -1}},
      {"o54;3;o48;v0;v1;o5;v1;v2;o41;o1;v2;v3", "00 10 11 21 22 32 33", {0, 1, 2, 0}},
  };
  for (const auto& [expression, entries, colors] : cases) {
    const NlModel model = nl_model(4, 0, base::format("O0 0;{}", expression));
    EXPECT_EQ(entries_of(model.compiled().hess_rows), entries) << expression;
    EXPECT_EQ(model.compiled().coloring.colors, colors) << expression;
  }
}

TEST(NlModel, JacobianHasOneEntryForEachVariableOfARow) {
  // Variable 1 appears twice in J0, so its linear coefficient is 2 + 3 = 5; the square adds 2 * 4,
  // giving 13. Variable 0 with coefficient 0 and the condition v3 still keep entries, with value
  // 0.
  NlModel model = nl_model(4, 2, "C0;o35;v3;o82;v1;n0;J0 3;1 2;0 0;1 3;J1 1;2 7");
  EXPECT_EQ(entries_of(model.compiled().jac_rows), "00 01 03 12");
  EXPECT_THAT(NlEvaluation(model, std::vector{1.0, 4.0, 1.0, 1.0}).jacobian,
              ElementsAre(0, 13, 0, 7));
}

TEST(NlModel, CountsTheObjectivesConstantOnce) {
  // The constants are 5 - 3*3 = -4. At 3 the objective is -4 + 9 + 3 = 8, negated because O0 1
  // maximises; counting the constant twice would give -4.
  NlModel model = nl_model(1, 0, "O0 1;o54;3;n5;o16;o82;n3;o2;v0;v0;G0 1;0 1");
  EXPECT_EQ(model.compiled().obj_constant, -4);
  EXPECT_EQ(model.eval_f(std::vector{3.0}, true), -8);
}

TEST(NlModel, FlagsWhatOccursInExpressions) {
  // Variable 2 counts because C0 reaches it through the linear part of v4. Variable 3 does not, as
  // nothing uses v5, and variable 1 is in a linear row only. C1 is flagged although its expression
  // is a constant.
  NlModel model = nl_model(4, 3, "V4 1;2 1;n0;V5 0;v3;O0 0;v0;C0;v4;C1;n1;J2 1;1 1");
  std::array<bool, 4> variables{true, true, true, true};
  std::array<bool, 3> rows{};
  model.objective_nonlinear_flags(variables);
  EXPECT_THAT(variables, ElementsAre(true, false, false, false));
  model.nonlinear_variable_flags(variables);
  EXPECT_THAT(variables, ElementsAre(true, false, true, false));
  model.nonlinear_constraint_flags(rows);
  EXPECT_THAT(rows, ElementsAre(true, true, false));
}

TEST(NlModel, VariationReplacesVectorsOfTheCopyOnly) {
  NlModel source = nl_model(2, 1, "x1;0 3;d1;0 -2");
  // Gives the source a final point, without which the check that the copy has none would prove
  // nothing.
  source.finalize_solution({.x = source.x0()});
  NlModel copy = source.apply_variation({.x0 = {{1, 2}}, .g_u = {{5}}}).value();
  std::vector<double> x(2), lambda(1);
  copy.get_starting_point({.x = x, .lambda = lambda, .init_lambda = true});
  EXPECT_THAT(x, ElementsAre(1, 2));
  EXPECT_THAT(lambda, ElementsAre(-2));
  EXPECT_EQ(copy.g_u()[0], 5);
  EXPECT_FALSE(copy.final_x());
  EXPECT_EQ(source.x0()[0], 3);
  // Both vectors have the wrong length; the error names x_u.
  EXPECT_EQ(source.apply_variation({.x_u = {{1, 2, 3}}, .g_l = {{1, 2}}}).error(),
            "NlVariation.x_u has length 3, expected 2");
}

TEST(NlModel, PrintsTapeStatisticsOnRequest) {
  const testing::ScopedEnvironment request("TARSEL_DBG_TAPE_STATS", "");
  ::testing::internal::CaptureStderr();
  // v0*v1 takes three operations and the function of v2 takes two, hence 5 in total and 2.5 on
  // average. One colour yields both Hessian entries.
  nl_model(3, 0, "O0 0;o0;o2;v0;v1;o41;v2");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[tape stats] summands=2 (obj=2 con=0) total_ops=5 avg_ops=2.5 max_ops=3 n_colors=1 "
            "avg_decode_per_color=2.0 nnz_h=2\n");
}

// Recursion once per node would overflow these 512 KiB on the deep cases. The thread gets just the
// address of `work`, which stays valid because the join comes before the return.
void run_on_small_stack(std::function<void()> work) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 512 * 1024);
  const auto enter = [](void* function) -> void* {
    (*static_cast<std::function<void()>*>(function))();
    return nullptr;
  };
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attributes, enter, &work), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

TEST(NlModel, DeepAndSharedExpressionsNeedNeitherStackNorRepeatedVisits) {
  const auto repeated = [](int count, const char* line) {
    return joined(count, [&](int) { return line; });
  };
  const auto chain = [](int count, const char* body) {
    const auto link = [&](int i) { return base::vformat(body, fmt::make_format_args(i + 1, i)); };
    return joined(count, link) + base::format("O0 0;v{}", count);
  };
  struct Case {
    std::string segments;
    double f, slope, curvature;
  };
  // At x = 1 the fourth case is x^100001, with curvature 100001 * 100000. The last squares 60
  // times, giving x^(2^60); walking it as a tree would visit 2^60 leaves.
  const Case cases[] = {
      {"O0 0;" + repeated(1'000'000, "o16;") + "o82;v0", 1, 2, 2},
      {"O0 0;o82;" + repeated(1'000'000, "o16;") + "v0", 1, 2, 2},
      {"V1 1000000;" + repeated(1'000'000, "0 1;") + "n0;O0 0;o82;v1", 1e12, 2e12, 2e12},
      {chain(100'000, "V{0} 0;o2;v{1};v0;"), 1, 100'001, 100'001 * 1e5},
      {chain(60, "V{0} 0;o2;v{1};v{1};"), 1, 0x1p60, 0x1p120},
  };
  for (const Case& each : cases) {
    // Building, copying, evaluating and destroying the model all happen inside the lambda, so each
    // is held to the small stack.
    run_on_small_stack([&] {
      NlModel copy = nl_model(1, 0, each.segments).apply_variation({}).value();
      const NlEvaluation at(copy, std::vector{1.0});
      EXPECT_EQ(at.f, each.f);
      EXPECT_THAT(at.gradient, ElementsAre(each.slope));
      EXPECT_THAT(at.hessian, ElementsAre(::testing::DoubleEq(each.curvature)));
      bool flag = false;
      copy.nonlinear_variable_flags({&flag, 1});
      EXPECT_TRUE(flag);
    });
  }
}

TEST(NlModel, RefusesAHessianThatCannotBeNumbered) {
  // Even without the diagonal, 70000 variables have 70000 * 69999 / 2 = 2449965000 pairs, more
  // than an Index can number.
  constexpr int kCount = 70'000;
  const std::string variables = joined(kCount, [](int i) { return base::format("v{};", i); });
  const std::string products = joined(kCount - 1, [](int) { return "o2;"; });
  const std::string nested = joined(kCount, [](int i) { return base::format("o2;v{};o0;n1;", i); });
  for (const std::string& objective :
       {"o44;o54;70000;" + variables, products + variables, nested + "n1"}) {
    EXPECT_EQ(testing::try_nl_model(testing::nl_text(kCount, 0, "O0 0;" + objective)).error(),
              "the model has more than 2147483647 Hessian entries");
  }
  // The limit concerns distinct entries, not factors: the same long product over two variables has
  // just 00, 10 and 11.
  const std::string repeats = joined(kCount, [](int i) { return base::format("v{};", i % 2); });
  EXPECT_EQ(nl_model(2, 0, "O0 0;" + products + repeats).sizes().nnz_h_lag, 3);
}

TEST(NlModel, HubOfManyColoursCostsOnlyItsEntries) {
  constexpr int kSpokes = 20'000;
  // The hub's row holds every spoke, so no two spokes can share a colour. Placing the hub first
  // and then last puts the entries in one column and then in one row; a table of variables by
  // colours would need about 4e8 cells.
  for (const int hub : {0, kSpokes}) {
    const auto spoke = [&](int i) {
      return base::format("o2;v{};v{};", hub, hub == 0 ? i + 1 : i);
    };
    NlModel model =
        nl_model(kSpokes + 1, 0, base::format("O0 0;o54;{};", kSpokes) + joined(kSpokes, spoke));
    EXPECT_EQ(model.compiled().coloring.n_colors, kSpokes);
    const NlEvaluation at(model, model.x0());
    EXPECT_THAT(at.hessian, ::testing::AllOf(::testing::SizeIs(kSpokes), Each(1.0)));
  }
}

}  // namespace
}  // namespace tarsel::nl
