/*
 * Tests the symmetric linear solver front end with a scripted backend that records what it
 * receives and returns prepared answers. Most cases share one small 3×3 system: front_end() sets
 * up its structure, which has to precede a solve, and expect_solves() checks the result for two
 * right-hand sides. Around this core the tests cover scaling, repeated factorizations, matrix
 * formats and a binary dump of a chosen system. RuizScaling and SymFactorization are also tested
 * on their own.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/scoped_environment.h"
#include "support/scripted_backend.h"
#include "support/temporary_directory.h"
#include "tarsel/linsol/ruiz_scaling.h"
#include "tarsel/linsol/sym_factorization.h"
#include "tarsel/linsol/t_sym_linear_solver.h"

namespace tarsel {
namespace {

using enum SymSolverStatus;
using testing::BackendScript;
using ::testing::DoubleNear;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::Pointwise;
using ::testing::ThrowsMessage;

/// [400 20 0; 20 −2 0; 0 0 0.25], with its first entry given in two parts.
const std::vector<Index> kRows{1, 2, 2, 3, 1};
const std::vector<Index> kCols{1, 1, 2, 3, 1};
const std::vector<double> kValues{300, 20, -2, 0.25, 100};
// The product of the matrix and (1, 2, 3): 400 + 40, 20 - 4 and 0.75.
const std::vector<double> kRhs{440, 16, 0.75};
const std::vector<double> kSolution{1, 2, 3};

TSymLinearSolver front_end(BackendScript& script, bool ruiz = false, bool on_demand = false) {
  TSymLinearSolver solver(std::make_unique<testing::ScriptedBackend>(script),
                          ruiz ? std::make_unique<RuizScaling>() : nullptr, on_demand);
  EXPECT_EQ(solver.initialize_structure(3, kRows, kCols), Success);
  return solver;
}

void expect_solves(TSymLinearSolver& solver, bool new_matrix) {
  std::vector<double> rhs = kRhs;
  // The second right-hand side is the first column of the matrix, so its solution is (1, 0, 0).
  rhs.insert(rhs.end(), {400, 20, 0});
  ASSERT_EQ(solver.multi_solve(kValues, new_matrix, 2, rhs, true, 1), Success);
  EXPECT_THAT(rhs, Pointwise(DoubleNear(1e-13), {1, 2, 3, 1, 0, 0}));
}

TEST(TSymLinearSolver, ScalesOnDemandAndThenFactorsAnew) {
  BackendScript script;
  TSymLinearSolver solver = front_end(script, /*ruiz=*/true, /*on_demand=*/true);
  expect_solves(solver, true);
  EXPECT_EQ(script.values, kValues);

  EXPECT_TRUE(solver.increase_quality());
  // The values are not announced as new, yet the switch to scaling forces a second factorization.
  // The repeated call then reuses it, which keeps the count at 2.
  expect_solves(solver, false);
  expect_solves(solver, false);
  EXPECT_EQ(script.factorizations, 2);
  EXPECT_THAT(script.values, Each(DoubleNear(0.0, 1.01)));
  EXPECT_FALSE(solver.increase_quality());
}

TEST(TSymLinearSolver, ReloadsTheValuesOnRequestButNotForEver) {
  BackendScript script;
  TSymLinearSolver solver = front_end(script, /*ruiz=*/true);
  // Each CallAgain costs one more factorization, so two of them and the final success make 3.
  script.answers = {CallAgain, CallAgain};
  expect_solves(solver, true);
  EXPECT_EQ(script.factorizations, 3);

  // The attempts are bounded: ten more factorizations take the count from 3 to 13, then the solve
  // gives up, although the script still holds answers.
  script.answers.assign(50, CallAgain);
  std::vector<double> rhs = kRhs;
  EXPECT_EQ(solver.multi_solve(kValues, true, 1, rhs, false, 0), FatalError);
  EXPECT_EQ(script.factorizations, 13);
}

TEST(TSymLinearSolver, ConvertsToTheFormatOfTheBackend) {
  const struct {
    MatrixFormat format;
    std::vector<Index> ia;
    std::vector<Index> ja;
    std::vector<double> values;
  } cases[] = {
      {MatrixFormat::CsrFormat0Offset, {0, 2, 3, 4}, {0, 1, 1, 2}, {400, 20, -2, 0.25}},
      {MatrixFormat::CsrFormat1Offset, {1, 3, 4, 5}, {1, 2, 2, 3}, {400, 20, -2, 0.25}},
      {MatrixFormat::CsrFullFormat0Offset, {0, 2, 4, 5}, {0, 1, 0, 1, 2}, {400, 20, 20, -2, 0.25}},
      {MatrixFormat::CsrFullFormat1Offset, {1, 3, 5, 6}, {1, 2, 1, 2, 3}, {400, 20, 20, -2, 0.25}},
  };
  for (const auto& test : cases) {
    BackendScript script;
    script.format = test.format;
    // The failure ends the solve right after the factorization; what the script recorded can still
    // be compared.
    script.answers = {Singular};
    std::vector<double> rhs = kRhs;
    EXPECT_EQ(front_end(script).multi_solve(kValues, true, 1, rhs, false, 0), Singular);
    EXPECT_EQ(script.ia, test.ia);
    EXPECT_EQ(script.ja, test.ja);
    EXPECT_EQ(script.values, test.values);
  }
}

// Counts in words of 8 bytes, so Word must have that size. Copying avoids reading the string's
// bytes through a pointer of another type.
template <class Word>
std::vector<Word> words_of(const std::string& bytes, std::size_t first, std::size_t count) {
  std::vector<Word> words(count);
  std::memcpy(words.data(), bytes.data() + 8 * first, 8 * count);
  return words;
}

void expect_the_third_system_is_dumped() {
  const testing::TemporaryDirectory directory;
  const testing::ScopedEnvironment path("TARSEL_DBG_KKT_DUMP", directory / "kkt");
  // The first two systems are skipped, so the third is written, recognisable by the 2 that leads
  // its right-hand side.
  const testing::ScopedEnvironment skip("TARSEL_DBG_KKT_DUMP_SKIP", "+2");
  BackendScript script;
  TSymLinearSolver solver = front_end(script, /*ruiz=*/true);
  for (const double call : {0, 1, 2, 3}) {
    std::vector<double> rhs{call, 5, 6};
    ASSERT_EQ(solver.multi_solve(kValues, true, 1, rhs, false, 0), Success);
  }
  const std::string bytes = testing::read_file(directory / "kkt");
  // 21 words of 8 bytes: 13 integers, ending in the five row and five column indices, then the
  // five values and three right-hand side entries. The values are unscaled although scaling is on,
  // and the two parts of the first entry stay separate.
  ASSERT_EQ(bytes.size(), 168U);
  EXPECT_THAT(words_of<std::int64_t>(bytes, 0, 13),
              ElementsAre(3, 5, 1, 1, 2, 2, 3, 1, 1, 1, 2, 3, 1));
  EXPECT_THAT(words_of<double>(bytes, 13, 8), ElementsAre(300, 20, -2, 0.25, 100, 2, 5, 6));
}

TEST(BinaryKktDump, HoldsTheChosenSystemAsTheCallerGaveIt) {
  // Systems are counted from the start of the process, so the check needs a new one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Failures in the child process do not reach the parent by themselves, so they are turned into
  // the exit code.
  EXPECT_EXIT((expect_the_third_system_is_dumped(), std::exit(HasFailure())),
              ::testing::ExitedWithCode(0), "");
}

TEST(RuizScaling, EquilibratesTheRowsThatHaveEntries) {
  // A lone diagonal entry 4 gives 1/√4 = 0.5. The off-diagonal -16 is shared by rows 1 and 3, with
  // 0.25·16·0.25 = 1. Rows that are empty or hold only 0 and NaN keep factor 1. Indices may start
  // at 0 or 1, but 0 and 3 together do not fit dimension 3.
  const struct {
    std::vector<Index> rows;
    std::vector<Index> cols;
    std::vector<double> values;
    std::vector<double> factors;  ///< Empty for a failure.
  } cases[] = {
      {{1, 3}, {1, 3}, {4, 1.0 / 9}, {0.5, 1, 3}},
      {{0, 2}, {0, 2}, {4, 1.0 / 9}, {0.5, 1, 3}},
      {{3, 2, 2}, {1, 2, 2}, {-16, 0, NAN}, {0.25, 1, 0.25}},
      {{}, {}, {}, {1, 1, 1}},
      {{0, 3}, {0, 3}, {1, 1}, {}},
  };
  for (const auto& test : cases) {
    std::vector<double> factors(3);
    if (!RuizScaling().compute_scaling_factors(3, test.values.size(), test.rows, test.cols,
                                               test.values, factors)) {
      factors.clear();
    }
    EXPECT_THAT(factors, Pointwise(DoubleNear(1e-15), test.factors));
  }
}

TEST(SymFactorization, RefactorsOnOnePatternAndReportsFailures) {
  const auto create = [](const std::vector<double>& values) {
    return SymFactorization::create(3, kRows, kCols, values, OrvexSymSolver::default_serial());
  };
  EXPECT_EQ(create({0, 0, 0, 0, 0}).error(), SymFactorizationError::Singular);
  // These values make the identity matrix on the shared pattern.
  SymFactorization matrix = create({1, 0, 1, 1, 0}).value();

  // A failed refactorization leaves the object unfactored but usable: the next call with proper
  // values succeeds.
  EXPECT_EQ(matrix.refactor(std::vector<double>(5, NAN)).error(),
            SymFactorizationError::BackendFailure);
  EXPECT_FALSE(matrix.factored());
  ASSERT_TRUE(matrix.refactor(kValues));
  EXPECT_TRUE(matrix.factored());
  // The leading 2×2 block has determinant -800 - 400 = -1200, hence one negative eigenvalue; the
  // remaining 0.25 is positive.
  EXPECT_EQ(matrix.backend().number_of_neg_evals(), 1);
  std::vector<double> rhs = kRhs;
  ASSERT_TRUE(matrix.solve(rhs));
  EXPECT_THAT(rhs, Pointwise(DoubleNear(1e-13), kSolution));

  // rhs has 3 entries, but the pattern needs 5 values, and two right-hand sides would need 6.
  EXPECT_THAT([&] { return matrix.refactor(rhs); },
              ThrowsMessage<base::InternalError>("new_values length must equal nnz"));
  EXPECT_THAT([&] { return matrix.solve(rhs, 2); },
              ThrowsMessage<base::InternalError>("rhs length must equal dim * nrhs"));
}

}  // namespace
}  // namespace tarsel
