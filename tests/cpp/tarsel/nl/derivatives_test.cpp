/*
 * Builds models from short .nl texts and checks their values and their first and second
 * derivatives. The common work is in expect_derivatives_match_differences: it evaluates the model
 * at x, expands the sparse Jacobian and Hessian into dense tables, and compares each column with
 * the model moved a step either way along one variable. Single operators, random expressions and a
 * large family of like terms go through it. Kinks, singular points and zero weights are checked
 * against exact numbers instead.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "base/extrema.h"
#include "support/nl_text.h"

namespace tarsel::nl {
namespace {

using testing::joined;
using testing::nl_model;
using testing::NlEvaluation;
using Point = std::vector<double>;

// Entry k of a sparse matrix lies at rows[k], columns[k]. Both arrays have their full length
// before a StructureRequest hands them over to be filled.
struct Triplets {
  explicit Triplets(std::size_t count) : rows(count), columns(count) {}
  std::vector<Index> rows, columns;
};

/// The functions' values, objective first, and the gradient of their sum.
std::pair<Point, Point> values_and_summed_gradient(NlModel& model, const Point& x) {
  const NlEvaluation at(model, x);
  Triplets jacobian(at.jacobian.size());
  model.eval_jac_g({}, true, StructureRequest{jacobian.rows, jacobian.columns});
  Point values = at.g;
  // Puts the objective at index 0, so constraint i stands at i + 1, as in the table of first
  // derivatives below.
  values.insert(values.begin(), at.f);
  Point sum = at.gradient;
  // Adds rather than assigns, since several constraints can share a column.
  for (std::size_t k = 0; k < at.jacobian.size(); ++k) sum[jacobian.columns[k]] += at.jacobian[k];
  return {values, sum};
}

/// Holds all derivatives against central differences, the positions outside the patterns included.
void expect_derivatives_match_differences(NlModel& model, const Point& x) {
  constexpr double kStep = 1e-6;
  const std::size_t n = x.size();
  const NlEvaluation at(model, x);
  Triplets jacobian(at.jacobian.size());
  Triplets hessian(at.hessian.size());
  model.eval_jac_g({}, true, StructureRequest{jacobian.rows, jacobian.columns});
  model.eval_h({}, true, 1.0, {}, true, StructureRequest{hessian.rows, hessian.columns});

  // Both tables start at zero, so a derivative missing from the pattern is compared as 0 and fails
  // if the difference says otherwise.
  std::vector<Point> first(at.g.size() + 1, Point(n));
  std::vector<Point> second(n, Point(n));
  first[0] = at.gradient;
  for (std::size_t k = 0; k < at.jacobian.size(); ++k) {
    first[jacobian.rows[k] + 1][jacobian.columns[k]] = at.jacobian[k];
  }
  for (std::size_t k = 0; k < at.hessian.size(); ++k) {
    // Entries must lie in the lower triangle. The mirrored store fills the upper one, and a
    // diagonal entry is written twice with the same value.
    ASSERT_GE(hessian.rows[k], hessian.columns[k]);
    second[hessian.rows[k]][hessian.columns[k]] = at.hessian[k];
    second[hessian.columns[k]][hessian.rows[k]] = at.hessian[k];
  }

  for (std::size_t j = 0; j < n; ++j) {
    const auto shifted = [&](double step) {
      Point moved = x;
      moved[j] += step;
      return values_and_summed_gradient(model, moved);
    };
    const auto expect_column = [&](const std::vector<Point>& exact, Point above, Point below) {
      for (std::size_t i = 0; i < exact.size(); ++i) {
        const double difference = (above[i] - below[i]) / (2 * kStep);
        // Relative for large derivatives and absolute for small ones: a difference of 100 allows
        // an error of 1.01e-4, one of 0 allows 1e-6.
        EXPECT_NEAR(exact[i][j], difference, 1e-6 * (1 + std::abs(difference))) << i << ", " << j;
      }
    };
    const auto above = shifted(kStep);
    const auto below = shifted(-kStep);
    expect_column(first, above.first, below.first);
    // The Hessian is held against differences of the exact gradient. Differencing the values twice
    // would divide their rounding error by the square of the step, 1e-12. The summed gradient
    // weighs each function by 1, and so must the Hessian.
    expect_column(second, above.second, below.second);
  }
}

struct OperatorCase {
  std::string_view expression;  ///< Of the operands v2 and v3.
  std::function<double(double, double)> value;
};

std::vector<OperatorCase> operator_cases() {
  // Taking a plain function pointer selects the double overload of names such as std::sin.
  const auto unary = [](double (*f)(double)) { return [f](double u, double) { return f(u); }; };
  const auto binary = [](double (*f)(double, double)) { return f; };
  // The exponent is captured by value, as the returned function outlives this call.
  const auto power = [](double e) { return [e](double u, double) { return std::pow(u, e); }; };
  return {
      {"o0;v2;v3", std::plus()},
      {"o1;v2;v3", std::minus()},
      {"o2;v2;v3", std::multiplies()},
      {"o3;v2;v3", std::divides()},
      {"o5;v2;v3", binary(std::pow)},
      {"o5;v2;n0", power(0)},
      {"o5;v2;n1", power(1)},
      {"o5;v2;n0.5", power(0.5)},
      {"o5;v2;n7", power(7)},
      {"o5;v2;n-3", power(-3)},
      {"o5;o16;v2;n10", power(10)},
      {"o11;3;v3;v2;n1", binary(std::fmin)},
      {"o12;3;v2;v3;n0", binary(std::fmax)},
      {"o15;o16;v2", unary(std::fabs)},
      {"o16;v2", [](double u, double) { return -u; }},
      {"o20;n0;v2", std::logical_or()},
      {"o21;v2;n0", [](double, double) { return 0; }},
      {"o22;v2;v3", std::less()},
      {"o23;v2;v2", [](double, double) { return 1; }},
      {"o24;v2;v3", std::equal_to()},
      {"o28;v2;v3", std::greater_equal()},
      {"o29;v2;v3", std::greater()},
      {"o30;v2;v3", std::not_equal_to()},
      {"o34;v2", [](double, double) { return 0; }},
      {"o35;v2;v3;v2", [](double, double v) { return v; }},
      {"o35;n0;v3;v2", [](double u, double) { return u; }},
      {"o37;v2", unary(std::tanh)},
      {"o38;v2", unary(std::tan)},
      {"o39;v2", unary(std::sqrt)},
      {"o40;v2", unary(std::sinh)},
      {"o41;v2", unary(std::sin)},
      {"o42;v2", unary(std::log10)},
      {"o43;v2", unary(std::log)},
      {"o44;v2", unary(std::exp)},
      {"o45;v2", unary(std::cosh)},
      {"o46;v2", unary(std::cos)},
      {"o47;v2", unary(std::atanh)},
      {"o48;v2;v3", binary(std::atan2)},
      {"o49;v2", unary(std::atan)},
      {"o50;v2", unary(std::asinh)},
      {"o51;v2", unary(std::asin)},
      {"o52;o0;v2;n1", [](double u, double) { return std::acosh(u + 1); }},
      {"o53;v2", unary(std::acos)},
      {"o54;3;v2;v3;v2", [](double u, double v) { return u + v + u; }},
      {"o54;0", [](double, double) { return 0; }},
      {"o81;v2;n-1.5", power(-1.5)},
      {"o82;v2", power(2)},
      {"o83;n3;v2", [](double u, double) { return std::pow(3, u); }},
  };
}

TEST(NlDerivatives, EveryOperatorMatchesItsFunctionAndFiniteDifferences) {
  // Gives v2 = 0.36 and v3 = cos(0.216), about 0.977, or 0.54 and about 0.884 with x1. Both
  // operands lie strictly between 0 and 1, where the logarithms, roots, asin and atanh are smooth,
  // and far enough apart that no comparison between them flips within a step.
  const Point x{0.6, 0.9};
  for (const auto& [expression, value] : operator_cases()) {
    // Operands with one variable, repeated, make a family; with two they take the general sweeps.
    for (const int other : {0, 1}) {
      SCOPED_TRACE(base::format("{} of x0 and x{}", expression, other));
      // The sine around the operator gives even a linear one second derivatives to get right.
      const std::string row = base::format("o41;{};", expression);
      NlModel model = nl_model(
          2, 5,
          base::format("V2 0;o2;v0;v{0};V3 0;o46;o2;v0;o82;v{0};O0 0;{1};", other, expression) +
              joined(5, [&](int i) { return base::format("C{};{}", i, row); }));
      const double expected = value(x[0] * x[other], std::cos(x[0] * (x[other] * x[other])));
      const NlEvaluation at(model, x);
      EXPECT_NEAR(at.f, expected, 1e-13);
      EXPECT_NEAR(at.g[4], std::sin(expected), 1e-13);
      expect_derivatives_match_differences(model, x);
    }
  }
}

/// A smooth expression of moderate size in the first `operands` variables and common expressions.
std::string random_expression(std::mt19937& random, unsigned operands, int depth) {
  const auto child = [&] { return random_expression(random, operands, depth - 1); };
  // At depth 0 the draw is 0 or 1, a constant or a variable, which ends the recursion.
  switch (depth == 0 ? random() % 2 : random() % 10) {
    case 0:
      return base::format("n{};", 0.25 * static_cast<double>(random() % 5));
    case 1:
    case 2:
      return base::format("v{};", random() % operands);
    case 3:
      return "o41;" + child();
    case 4:
      // The square of an arctangent stays below 2.5 whatever the child is.
      return "o82;o49;" + child();
    case 5:
      // The denominator is 2 + cos(child), between 1 and 3, so the quotient has no pole.
      return joined(2, [&](int i) { return (i == 0 ? "o3;" : "o0;n2;o46;") + child(); });
    case 6:
      return "o1;" + joined(2, [&](int) { return child(); });
    case 7:
      return "o54;6;" + joined(6, [&](int) { return child(); });
    default:
      return "o2;" + joined(2, [&](int) { return child(); });
  }
}

TEST(NlDerivatives, RandomModelsMatchFiniteDifferences) {
  std::mt19937 random(7);
  Color most_colors = 0;
  for (int trial = 0; trial < 80; ++trial) {
    SCOPED_TRACE(trial);
    // Runs from 2 variables up to 41 in the last trial.
    const int n = 2 + trial / 2;
    const auto term = [&] { return base::format("{} 0.5;", random() % n); };
    std::string segments = joined(3, [&](int i) {
      // Drawn in its own statement: the arguments of one call may be evaluated in either order,
      // and both would draw from random.
      const std::string linear = term();
      // Common expression n + i may use the variables and the i expressions before it. With n = 2,
      // V3 draws from v0 to v2 and so cannot refer to itself.
      return base::format("V{} 1;{}{}", n + i, linear, random_expression(random, n + i, 2));
    });
    segments += base::format("O0 {};{}", trial % 2, random_expression(random, n + 3, 4));
    segments +=
        "G0 1;" + term() + joined(6, [&](int i) {
          // The two terms may name the same variable. The check assigns Jacobian entries to its
          // table instead of adding them, so the model has to merge such terms into one entry.
          const std::string linear = joined(2, [&](int) { return term(); });
          return base::format("J{0} 2;{1}C{0};{2}", i, linear, random_expression(random, n + 3, 4));
        });
    NlModel model = nl_model(n, 6, segments);
    Point x(n);
    for (double& entry : x) entry = std::uniform_real_distribution(-0.7, 0.7)(random);
    expect_derivatives_match_differences(model, x);
    most_colors = std::max(most_colors, model.compiled().coloring.n_colors);
  }
  EXPECT_GT(most_colors, 12) << "some Hessians should take several sweeps";
}

TEST(NlDerivatives, FamiliesKeepTheirOwnConstantsAndVariables) {
  constexpr int kCount = 70;
  // Term i is (i + 1) / exp(0.01 * i * x[11 * i % 50]); for i = 5 that is 6 / exp(0.05 * x5). As
  // 11 and 50 share no factor, the first 50 terms use each variable once and the other 20 come
  // back to variables already used.
  const auto term = [](int i) {
    return base::format("o3;n{};o44;o2;n{};v{};", i + 1, 0.01 * i, (11 * i) % 50);
  };
  NlModel model =
      nl_model(50, kCount,
               base::format("O0 0;o54;{};", kCount) + joined(kCount, term) +
                   joined(kCount, [&](int i) { return base::format("C{};", i) + term(i); }));
  // The terms differ in their constants and variable alone, so all 70 must fall into one family.
  // Members that took each other's numbers would show in the values below.
  ASSERT_EQ(model.compiled().constraints.univariate.families.size(), 1);
  Point x(50);
  for (int j = 0; j < 50; ++j) x[j] = std::sin(j);
  const NlEvaluation at(model, x);
  for (int i = 0; i < kCount; ++i) {
    EXPECT_DOUBLE_EQ(at.g[i], (i + 1) / std::exp(0.01 * i * x[(11 * i) % 50]));
  }
  expect_derivatives_match_differences(model, x);
}

TEST(NlDerivatives, KinksAndSingularPointsFollowFixedRules) {
  constexpr double kNaN = base::kNaN;
  // The hessian field lists one number for each position in the pattern: {} means no position, {0}
  // a position whose value is 0.
  struct Case {
    std::string expression;
    Point x;
    double f;
    Point gradient, hessian;
  };
  // Ties go to the first operand, and min and max pass over a NaN. The square root at 0 gets
  // derivatives of 0 instead of infinity. The logarithm of -1 is NaN, yet its derivatives 1 / x
  // and -1 / x^2 are both -1. In the last row the value 2^-1080 underflows to 0, while the
  // gradient 9 * 2^-960 does not.
  const Case cases[] = {
      {"o39;v0", {0, 0}, 0, {0, 0}, {0}},
      {"o15;v0", {-0.0, 0}, 0, {1, 0}, {}},
      {"o43;v0", {-1, 0}, kNaN, {-1, 0}, {-1}},
      {"o11;2;v0;v1", {3, 3}, 3, {1, 0}, {}},
      {"o12;2;v0;v1", {3, 3}, 3, {1, 0}, {}},
      {"o11;2;v0;v1", {3, kNaN}, 3, {1, 0}, {}},
      {"o12;2;v0;v1", {3, kNaN}, 3, {1, 0}, {}},
      {"o12;2;v0;v1", {kNaN, 3}, 3, {0, 1}, {}},
      {"o35;v0;v1;n0", {kNaN, 3}, 3, {0, 1}, {}},
      {"o35;v0;o43;v0;v1", {0, 3}, 3, {0, 1}, {0}},
      {"o5;v0;n1.5", {0, 0}, 0, {0, 0}, {0}},
      {"o5;v0;v1", {0, 1}, 0, {1, 0}, {0, 0, 0}},
      {"o5;v0;v1", {0, 2}, 0, {0, 0}, {2, 0, 0}},
      {"o5;v1;v0", {0, 2}, 1, {std::log(2.0), 0}, {std::log(2.0) * std::log(2.0), 0.5, 0}},
      {"o5;v0;v1", {-2, 3}, -8, {12, 0}, {-12, 0, 0}},
      {"o5;v0;n9", {0x1p-120, 0}, 0, {0x9p-960, 0}, {72 * 0x1p-840}},
  };
  for (const auto& [expression, x, f, gradient, hessian] : cases) {
    // Four quarters of a one-variable summand form a family, which must follow the same rules.
    const std::string quarter = "o2;n0.25;" + expression + ";";
    // Multiplying by 0.25 is exact for these numbers, so the sum keeps the expected results: -8
    // becomes four times -2.
    for (const std::string& body : {expression, "o54;4;" + quarter + quarter + quarter + quarter}) {
      SCOPED_TRACE(body);
      NlModel model = nl_model(2, 0, "O0 0;" + body);
      const NlEvaluation at(model, x);
      EXPECT_THAT(at.f, ::testing::NanSensitiveDoubleEq(f));
      EXPECT_THAT(at.gradient, ::testing::Pointwise(::testing::DoubleEq(), gradient));
      EXPECT_THAT(at.hessian, ::testing::Pointwise(::testing::DoubleEq(), hessian));
    }
  }
}

TEST(NlDerivatives, WeighsHessiansAndSkipsThoseOfWeightZero) {
  // Maximises v0^2 with the constraints v0^3 and (-v0)^0.3, starting at v0 = 2. The calls below
  // pass an empty x and are evaluated at that start.
  NlModel model = nl_model(1, 2, "O0 1;o82;v0;C0;o5;v0;n3;C1;o5;o16;v0;n0.3;x1;0 2");
  const auto hessian = [&](double obj_factor, const Point& lambda) {
    double value = 0;
    model.eval_h({}, true, obj_factor, lambda, true, ValuesRequest{{&value, 1}});
    return value;
  };
  // Maximising turns the sign: 3 * -2 = -6. Empty multipliers count as zeros.
  EXPECT_EQ(hessian(3, {}), -6);
  // 0.5 * 6 * 2 = 6. The second constraint has a NaN Hessian at its negative base, and 0 * NaN
  // would still be NaN, so weight 0 has to skip it.
  EXPECT_EQ(hessian(0, {0.5, 0}), 6);
  EXPECT_TRUE(std::isnan(hessian(0, {0.5, 1})));
}

}  // namespace
}  // namespace tarsel::nl
