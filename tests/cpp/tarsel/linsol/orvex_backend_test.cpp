/*
 * Drives the Orvex backend with small matrices whose solution, inertia or rank is known in
 * advance, and compares statuses, counts and solutions. The helpers follow the order the backend
 * needs: load sets the structure and then the values, factor adds a factorisation, and back_solve
 * reuses the factor left behind. Further tests cover settings read from the environment, the
 * search for dependent rows, checked against an exact integer rank, and the pool that lends
 * solvers to threads.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "support/captured_log.h"
#include "support/scoped_environment.h"
#include "tarsel/linsol/kkt_triplet.h"
#include "tarsel/linsol/linear_solver_factory.h"
#include "tarsel/linsol/orvex_sym_solver.h"
#include "tarsel/linsol/solver_backend_pool.h"

namespace tarsel {
namespace {

using enum SymSolverStatus;
using orvex::OrderingMethod;
using orvex::ScalingStrategy;
using ::testing::DoubleNear;
using ::testing::HasSubstr;
using ::testing::Pointwise;
using testing::ScopedEnvironment;

/// [4 1 1; 1 3 2; 1 2 0], of inertia (2, 1), with entry (2, 1) split over both triangles.
const KktTriplet kSaddle{{1, 2, 1, 2, 3, 2}, {1, 1, 2, 2, 1, 3}, {4, 0.25, 0.75, 3, 1, 2}, 3};
// The product of kSaddle and the solution below: 4 + 2 + 3 = 9, 1 + 6 + 6 = 13 and 1 + 4 + 0 = 5.
const std::vector<double> kSaddleRhs{9, 13, 5};
const std::vector<double> kSaddleSolution{1, 2, 3};

KktTriplet diagonal(double first, double second) { return {{1, 2}, {1, 2}, {first, second}, 2}; }

// The structure must come first: the copy writes as many values as the matrix has into the
// backend's array and does not check its length. A failed assertion leaves this function but not
// its caller.
void load(SymLinearSolverBackend& backend, const KktTriplet& matrix) {
  const auto nnz = static_cast<Index>(matrix.vals.size());
  ASSERT_EQ(backend.initialize_structure(matrix.dim, nnz, matrix.irn, matrix.jcn), Success);
  std::ranges::copy(matrix.vals, backend.values_mut().begin());
}

// The right-hand side of ones is scratch: the solution is dropped and the status returned. Without
// expected_neg the inertia check is switched off, and the 0 passed in its place has no effect.
SymSolverStatus factor(SymLinearSolverBackend& backend, const KktTriplet& matrix,
                       std::optional<Index> expected_neg = std::nullopt) {
  load(backend, matrix);
  std::vector<double> rhs(matrix.dim, 1.0);
  return backend.multi_solve(true, {}, {}, 1, rhs, expected_neg.has_value(),
                             expected_neg.value_or(0));
}

// Passes false for a new matrix, so the last factor is reused, and the solution overwrites rhs.
// With nrhs above 1 the columns lie one after another.
SymSolverStatus back_solve(SymLinearSolverBackend& backend, std::vector<double>& rhs,
                           Index nrhs = 1) {
  return backend.multi_solve(false, {}, {}, nrhs, rhs, false, 0);
}

void expect_solves_saddle(SymLinearSolverBackend& backend) {
  std::vector<double> rhs = kSaddleRhs;
  ASSERT_EQ(back_solve(backend, rhs), Success);
  EXPECT_THAT(rhs, Pointwise(DoubleNear(1e-13), kSaddleSolution));
}

TEST(OrvexConfig, TakesRecognisedValuesFromTheEnvironment) {
  const ScopedEnvironment variables[] = {{"TARSEL_ORVEX_CASCADE_BREAK", "off"},
                                         {"TARSEL_ORVEX_FMA", "yes"},
                                         {"TARSEL_ORVEX_REFINE", "0"},
                                         {"TARSEL_ORVEX_SINGULAR_PIVOT_FLOOR", "1e-9"},
                                         {"TARSEL_ORVEX_PIVTOL", "0.5"},
                                         {"ORVEX_PIVTOL", "1e-6"},
                                         {"TARSEL_ORVEX_ORDERING", " Scotch_ND "},
                                         {"TARSEL_ORVEX_SCALING", "MC64"}};
  const OrvexConfig config = OrvexConfig::from_env();
  EXPECT_EQ(config.cascade_break, false);
  EXPECT_TRUE(config.fma);
  EXPECT_FALSE(config.refine);
  EXPECT_EQ(config.singular_pivot_floor, 1e-9);
  // The prefixed name wins over plain ORVEX_PIVTOL, which is set to 1e-6 above.
  EXPECT_EQ(config.pivtol, 0.5);
  // Method names match despite the blanks around them and the capitals.
  EXPECT_EQ(config.ordering, OrderingMethod::ScotchND);
  EXPECT_EQ(config.scaling, ScalingStrategy::Mc64Symmetric);
  EXPECT_EQ(config.parallel, std::nullopt);
}

TEST(OrvexConfig, FallsBackOnUnrecognisedValues) {
  const ScopedEnvironment variables[] = {
      {"TARSEL_ORVEX_CASCADE_BREAK", "maybe"}, {"TARSEL_ORVEX_FMA", " 1"},
      {"TARSEL_ORVEX_REFINE", "False"},        {"TARSEL_ORVEX_SINGULAR_PIVOT_FLOOR", "1e-9 "},
      {"TARSEL_ORVEX_PIVTOL", "small"},        {"ORVEX_PIVTOL", "1e-6"},
      {"TARSEL_ORVEX_ORDERING", "metis-nd"},   {"TARSEL_ORVEX_SCALING", "mc64_sym"}};
  const OrvexConfig config = OrvexConfig::from_env();
  EXPECT_EQ(config.cascade_break, std::nullopt);
  // Flags and numbers are not trimmed: the blank before the 1 here, and the one after 1e-9 for the
  // pivot floor, make the values unrecognised.
  EXPECT_FALSE(config.fma);
  EXPECT_TRUE(config.refine);
  EXPECT_EQ(config.singular_pivot_floor, 1e-20);
  // An unreadable prefixed value hands over to ORVEX_PIVTOL.
  EXPECT_EQ(config.pivtol, 1e-6);
  EXPECT_EQ(config.ordering, OrderingMethod::Auto);
  EXPECT_EQ(config.scaling, ScalingStrategy::Auto);
}

TEST(OrvexSymSolver, SolvesSeveralRightHandSidesWithAndWithoutRefinement) {
  for (const bool refine : {true, false}) {
    OrvexConfig config;
    config.refine = refine;
    OrvexSymSolver solver(config);
    ASSERT_EQ(factor(solver, kSaddle, 1), Success);
    // Three columns of three: zeros, kSaddleRhs, and the first column of the matrix, whose
    // solution is (1, 0, 0).
    std::vector<double> rhs{0, 0, 0, 9, 13, 5, 4, 1, 1};
    ASSERT_EQ(back_solve(solver, rhs, 3), Success);
    EXPECT_THAT(rhs, Pointwise(DoubleNear(1e-13), {0, 0, 0, 1, 2, 3, 1, 0, 0}));
    // Nine values cannot be two columns of three, so the call is refused.
    EXPECT_EQ(back_solve(solver, rhs, 2), FatalError);
  }
}

TEST(OrvexSymSolver, JudgesEachFactor) {
  // The negative field is the count after the attempt, which a singular matrix still reports:
  // diagonal(-1, 0) gives 1. An empty event matches whatever was logged.
  const struct {
    const char* name;
    KktTriplet matrix;
    std::optional<Index> expected_neg;
    double pivot_floor;
    SymSolverStatus status;
    Index negative;
    const char* event;
  } cases[] = {
      {"unchecked", diagonal(1, -1), {}, 1e-20, Success, 1, ""},
      {"other inertia", diagonal(-1, -1), 1, 1e-20, WrongInertia, 2, "inertia mismatch"},
      {"zero pivot", diagonal(-1, 0), {}, 1e-20, Singular, 1, "inertia singular"},
      {"pivot under the floor", diagonal(1, 1e-8), 0, 1e-6, Singular, 0, ""},
      {"no floor", diagonal(1, 1e-8), 0, 0.0, Success, 0, ""},
      {"not a number", diagonal(1, NAN), {}, 1e-20, FatalError, 0, ""},
      {"index 0", {{0, 2}, {1, 2}, {1, 1}, 2}, {}, 1e-20, FatalError, 0, ""},
      {"index too large", {{3, 2}, {1, 2}, {1, 1}, 2}, {}, 1e-20, FatalError, 0, ""},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const testing::CapturedLog log;
    OrvexConfig config;
    // Without scaling the pivots are the entries of the table, so 1e-8 falls under a floor of 1e-6
    // as written.
    config.scaling = ScalingStrategy::Identity;
    config.singular_pivot_floor = test.pivot_floor;
    OrvexSymSolver solver(config);
    // Bad indices pass initialize_structure, as load asserts, and are refused here at the
    // factorisation.
    EXPECT_EQ(factor(solver, test.matrix, test.expected_neg), test.status);
    EXPECT_EQ(solver.number_of_neg_evals(), test.negative);
    EXPECT_THAT(log.text(), HasSubstr(test.event));
  }
}

TEST(OrvexSymSolver, KeepsARejectedFactorButNeverOneOfAnotherMatrix) {
  OrvexSymSolver solver;
  std::vector<double> rhs = kSaddleRhs;
  EXPECT_EQ(back_solve(solver, rhs), FatalError);

  // kSaddle has one negative eigenvalue, so asking for 2 is refused, yet the factor must stay
  // usable for back solves.
  ASSERT_EQ(factor(solver, kSaddle, 2), WrongInertia);
  expect_solves_saddle(solver);
  // Setting the structure again drops the factor, even for the same matrix.
  load(solver, kSaddle);
  EXPECT_EQ(back_solve(solver, rhs), FatalError);

  ASSERT_EQ(factor(solver, kSaddle), Success);
  // Overwrites one value in place, so the structure stays and the failure arises in the
  // factorisation. The good factor made just before must not answer the next solve or export.
  solver.values_mut()[0] = INFINITY;
  EXPECT_EQ(solver.multi_solve(true, {}, {}, 1, rhs, false, 0), FatalError);
  EXPECT_EQ(back_solve(solver, rhs), FatalError);
  EXPECT_FALSE(solver.export_factor(true));
}

TEST(OrvexSymSolver, ExportsItsFactorAndDescribesItInTheLogSpan) {
  const testing::CapturedLog captured(/*json=*/true);
  // The span must be open during the factorisation, which adds its fields to it; the message
  // logged further down then carries them.
  const log::Span span(log::kLinsol, "linear_solve");
  OrvexConfig config;
  config.scaling = ScalingStrategy::Identity;
  OrvexSymSolver solver(config);
  ASSERT_EQ(factor(solver, {{1, 2, 2}, {1, 1, 2}, {4, 2, 8}, 2}), Success);

  const FactorExport exported = solver.export_factor(true).value();
  EXPECT_EQ(exported.n, 2U);
  EXPECT_EQ(exported.L_irn, std::vector<std::uint32_t>{2});
  EXPECT_EQ(exported.L_jcn, std::vector<std::uint32_t>{1});
  // The matrix is [4 2; 2 8]. Eliminating row 0 first gives 2 / 4 = 0.5, row 1 first gives 2 / 8 =
  // 0.25, and perm, which counts from 0, tells which happened.
  EXPECT_EQ(exported.L_vals, std::vector{exported.perm.at(0) == 0 ? 0.5 : 0.25});
  EXPECT_FALSE(solver.export_factor(false)->L_vals);

  log::info(log::kLinsol, "factored");
  for (const char* field : {R"("n":2)", R"("matrix_nnz":3)", R"("ordering":"Auto")"}) {
    EXPECT_THAT(captured.text(), HasSubstr(field));
  }
}

using IntegerRows = std::vector<std::vector<std::int64_t>>;

/// Exact, by fraction-free elimination.
std::size_t rank(IntegerRows rows) {
  std::size_t found = 0;
  std::int64_t previous = 1;
  // The row test comes first, so an empty list ends the loop before rows[0] is read. That happens
  // when all rows were found dependent.
  for (std::size_t col = 0; found < rows.size() && col < rows[0].size(); ++col) {
    const auto pivot = std::find_if(rows.begin() + found, rows.end(),
                                    [col](const auto& row) { return row[col] != 0; });
    if (pivot == rows.end()) continue;
    std::swap(*pivot, rows[found]);
    const auto& top = rows[found++];
    for (std::size_t i = found; i < rows.size(); ++i) {
      // Copied because the inner loop overwrites this entry when j reaches col.
      const std::int64_t lead = rows[i][col];
      for (std::size_t j = 0; j < top.size(); ++j) {
        // Dividing by the previous pivot leaves no remainder and keeps the entries as small as
        // minors of the input. For {1, 2} and {3, 1} the second row becomes {0, 1 * 1 - 3 * 2} =
        // {0, -5}, so the rank is 2.
        rows[i][j] = (rows[i][j] * top[col] - lead * top[j]) / previous;
      }
    }
    previous = top[col];
  }
  return found;
}

void expect_keeps_a_basis(const IntegerRows& rows, const std::vector<double>& row_sizes) {
  KktTriplet jacobian;
  for (Index i = 0; i < std::ssize(rows); ++i) {
    for (Index j = 0; j < std::ssize(rows[i]); ++j) {
      // A row of zeros leaves no triplet; the solver can learn of it from the row count alone.
      if (rows[i][j] == 0) continue;
      jacobian.irn.push_back(i + 1);
      jacobian.jcn.push_back(j + 1);
      jacobian.vals.push_back(row_sizes[i] * static_cast<double>(rows[i][j]));
    }
  }
  std::vector<Index> deps{-1};
  ASSERT_EQ(OrvexSymSolver().determine_dependent_rows(rows.size(), rows[0].size(), jacobian.irn,
                                                      jacobian.jcn, jacobian.vals, deps),
            Success);
  // The binary search below needs this order. The dependent rows count from 0, unlike the
  // triplets.
  EXPECT_TRUE(std::ranges::is_sorted(deps));
  IntegerRows kept;
  for (Index i = 0; i < std::ssize(rows); ++i) {
    if (!std::ranges::binary_search(deps, i)) kept.push_back(rows[i]);
  }
  // As many rows as the rank, and independent of each other, make a basis. Which of two equal rows
  // is dropped is left open.
  EXPECT_EQ(kept.size(), rank(rows)) << ::testing::PrintToString(rows);
  EXPECT_EQ(rank(kept), kept.size()) << ::testing::PrintToString(rows);
}

TEST(DependentRows, LeaveABasisWhateverTheSizesOfTheRows) {
  expect_keeps_a_basis({{1, 0}, {0, 1}}, {1e10, 1});
  expect_keeps_a_basis({{1, 0}, {0, 1}, {0, 1}}, {1, 1, 1});
  expect_keeps_a_basis({{1, 2}, {0, 0}, {3, 1}}, {1, 1, 1e-12});

  std::mt19937 random(1);
  for (int trial = 0; trial < 2000; ++trial) {
    IntegerRows rows(1 + random() % 7, std::vector<std::int64_t>(1 + random() % 6));
    std::vector<double> sizes;
    for (auto& row : rows) {
      // The cast comes before the subtraction, since random() is unsigned and 0 - 3 would wrap
      // around. Entries run from -3 to 3.
      for (auto& entry : row) entry = random() % 2 == 0 ? 0 : std::int64_t(random() % 7) - 3;
      sizes.push_back(std::pow(10.0, static_cast<int>(random() % 21) - 10));
    }
    expect_keeps_a_basis(rows, sizes);
  }
}

TEST(DependentRows, RejectMalformedTriplets) {
  // In turn: row index 0, row 3 of 2, column 3 of 2, and a position without a value.
  const KktTriplet malformed[] = {
      {{0}, {1}, {1}}, {{3}, {1}, {1}}, {{1}, {3}, {1}}, {{1}, {1}, {}}};
  for (const KktTriplet& j : malformed) {
    std::vector<Index> deps;
    EXPECT_EQ(OrvexSymSolver().determine_dependent_rows(2, 2, j.irn, j.jcn, j.vals, deps),
              FatalError);
  }
}

TEST(SolverBackendPool, LendsEachThreadTheSolverThatItGaveBackLast) {
  const auto pool = std::make_shared<SolverBackendPool>(OrvexConfig{});
  const LinearSolverFactory borrow = make_pooled_factory(pool);
  {
    // Two loans at once need two solvers. Locals are destroyed in reverse order, so nested goes
    // back first and outer last.
    const auto outer = borrow();
    const auto nested = borrow();
    ASSERT_EQ(factor(*outer, diagonal(-1, -1)), Success);
    ASSERT_EQ(factor(*nested, diagonal(1, -1)), Success);
  }
  // Another thread gets none of this thread's solvers but a new one, whose count is still 0.
  std::thread([&] { EXPECT_EQ(borrow()->number_of_neg_evals(), 0); }).join();

  const auto again = borrow();
  // 2 is the count that outer left behind; nested would show 1.
  EXPECT_EQ(again->number_of_neg_evals(), 2);
  ASSERT_EQ(factor(*again, kSaddle, 1), Success);
  expect_solves_saddle(*again);
  // The loans are outer, nested, the thread's and again. The last one reused a solver, so three
  // were built.
  EXPECT_EQ(pool->usage().loans, 4U);
  EXPECT_EQ(pool->usage().solvers_built, 3U);
}

}  // namespace
}  // namespace tarsel
