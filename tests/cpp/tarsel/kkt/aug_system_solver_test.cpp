/*
 * Tests the solvers of the augmented KKT system against dense matrices built independently from
 * the same blocks. The fixture owns one system of 8 unknowns, and a test solves it with a chosen
 * Hessian block and then measures the residual. A scripted backend counts structures and
 * factorizations and can dictate the answers, which shows when a factor is reused and when it is
 * rebuilt. The low-rank solver wraps a standard one, so the same counts apply to it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "support/scoped_environment.h"
#include "support/temporary_directory.h"
#include "tarsel/common/diagnostics.h"
#include "tarsel/kkt/dense_reference.h"
#include "tarsel/kkt/low_rank_aug_system_solver.h"
#include "tarsel/linalg/compound_vector.h"
#include "tarsel/linalg/expansion_matrix.h"
#include "tarsel/linalg/flat.h"
#include "tarsel/linalg/low_rank_update_sym_matrix.h"

namespace tarsel::testing {
namespace {

using enum SymSolverStatus;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

const Rows kHessian{{4, 1, 0}, {1, 3, 0}, {0, 0, 2}};
const Rows kJacC{{1, 1, 1}};
const Rows kJacD{{1, 0, -2}, {0, 3, 1}};
const Numbers kRhs{1, -2, 3, 4, -5, 6, 7, -8};
// One equality and two inequality rows give three negative eigenvalues as long as the block of x
// stays positive definite, because the multiplier block is negative definite here.
constexpr Index kNegative = 3;

/// A system with every diagonal and shift, and room for its solution.
class AugSystemTest : public ::testing::Test {
 protected:
  AugSystemTest() { write_flat({rhs_x, rhs_s, rhs_c, rhs_d}, kRhs); }

  // Reads delta_x and the diagonals at the time of the call, so a test that changes them must
  // build the system again.
  AugSystem system(const SymMatrix* w, double w_factor = 1.0) const {
    return {*j_c,      *j_d, w,         w_factor, d_x.get(), delta_x,
            d_s.get(), 0.25, d_c.get(), 0.125,    d_d.get(), 0.0625};
  }

  // The reference for system(), with the shifts already added: the s entries are 4 + 0.25 and 5 +
  // 0.25, the multiplier entries −(0.5 + 0.125), −(1 + 0.0625) and −(2 + 0.0625). An empty w
  // stands for a null Hessian and adds nothing.
  Rows dense(const Rows& w, double w_factor = 1.0) const {
    Rows k =
        diagonal({1 + delta_x, 2 + delta_x, 3 + delta_x, 4.25, 5.25, -0.625, -1.0625, -2.0625});
    add_block(k, 0, 0, w, w_factor);
    // The unknowns are ordered x at 0 to 2, s at 3 and 4, the equality multiplier at 5 and the
    // inequality multipliers at 6 and 7.
    add_mirrored(k, 5, 0, kJacC);
    add_mirrored(k, 6, 0, kJacD);
    add_mirrored(k, 6, 3, diagonal({-1, -1}));
    return k;
  }

  AugRhs rhs() const { return {rhs_x, rhs_s, rhs_c, rhs_d}; }
  AugSolution sol() { return {sol_x, sol_s, sol_c, sol_d}; }

  SymSolverStatus solve(AugSystemSolver& solver, const SymMatrix* w, double w_factor = 1.0) {
    return solver.solve(system(w, w_factor), rhs(), sol(), true, kNegative);
  }

  /// The residual of the solution, which is then wiped.
  double error(const Rows& w, double w_factor = 1.0) {
    Numbers flat(kRhs.size());
    read_flat({sol_x, sol_s, sol_c, sol_d}, flat);
    // Without the wipe, a later solve that reports success but writes nothing would pass on the
    // old numbers. Call this once per solve, since a second call would measure zeros.
    write_flat(sol(), Numbers(kRhs.size()));
    return residual(dense(w, w_factor), flat, kRhs);
  }

  BackendScript script;
  SharedMatrix j_c = general_matrix(kJacC, 3);
  SharedMatrix j_d = general_matrix(kJacD, 3);
  SharedSymMatrix hessian = symmetric_matrix(kHessian);
  SharedVector d_x = shared_vector({1, 2, 3});
  SharedVector d_s = shared_vector({4, 5});
  SharedVector d_c = std::make_shared<DenseVector>(1, 0.5);
  SharedVector d_d = shared_vector({1, 2});
  double delta_x = 0.5;
  DenseVector rhs_x{3}, rhs_s{2}, rhs_c{1}, rhs_d{2};
  DenseVector sol_x{3}, sol_s{2}, sol_c{1}, sol_d{2};
};

TEST_F(AugSystemTest, StandardSolverRebuildsExactlyWhenThePatternChanges) {
  // The last three have three entries each, so their counts cannot tell them apart.
  const Rows corner{{2, 0, 1}, {0, 0, 0}, {1, 0, 2}};
  const Rows chain{{2, 1, 0}, {1, 2, 0}, {0, 0, 0}};
  // `structures` is the running total after the step. A new matrix object with the old pattern, or
  // another factor, keeps it at 1, while a null Hessian already counts as a new pattern.
  const struct {
    SharedSymMatrix w;
    Rows dense;
    double factor;
    int structures;
  } steps[] = {
      {hessian, kHessian, 1.0, 1},
      {symmetric_matrix(kHessian), kHessian, 0.5, 1},
      {nullptr, {}, 1.0, 2},
      {symmetric_matrix(corner), corner, 1.0, 3},
      {symmetric_matrix(chain), chain, 1.0, 4},
      {std::make_shared<DiagMatrix>(shared_vector({7, 8, 9})), diagonal({7, 8, 9}), 2.0, 5},
  };
  const auto solver = standard_solver(script);
  for (const auto& step : steps) {
    ASSERT_EQ(solve(*solver, step.w.get(), step.factor), Success);
    EXPECT_LT(error(step.dense, step.factor), 1e-13);
    EXPECT_EQ(script.structures, step.structures);
  }
  const KktTriplet matrix = solver->kkt_triplet_snapshot().value();
  EXPECT_EQ(matrix.dim, 8);
  EXPECT_EQ(matrix.vals.size(), 3U + 3 + 2 + 3 + 1 + 4 + 2 + 2);
}

TEST_F(AugSystemTest, StandardSolverTakesCompoundVectors) {
  const Index shape[] = {2, 1};
  const auto compound = [&](const Numbers& values) {
    auto vector = std::make_shared<CompoundVector>(shape);
    write_flat(*vector, values);
    return vector;
  };
  d_x = compound({1, 2, 3});
  const auto x = compound({0, 0, 0});
  ASSERT_EQ(standard_solver(script)->solve(system(hessian.get()),
                                           {*compound({1, -2, 3}), rhs_s, rhs_c, rhs_d},
                                           {*x, sol_s, sol_c, sol_d}, true, kNegative),
            Success);
  // Copies the compound solution into the fixture's dense vector, which is where error() looks.
  sol_x.set_values(read_flat(*x));
  EXPECT_LT(error(kHessian), 1e-13);
}

TEST_F(AugSystemTest, StandardSolverReusesOnlyAnAcceptedFactor) {
  const auto solver = standard_solver(script);
  const AugSystem good = system(hessian.get());
  Numbers flat = kRhs;
  // With no factor yet there is nothing to solve with, and flat must stay untouched because it
  // serves as the right-hand side below.
  EXPECT_EQ(solver->multi_solve_flat(good, flat, 1), std::nullopt);

  ASSERT_EQ(solve(*solver, hessian.get()), Success);
  ASSERT_EQ(solver->resolve(good, rhs(), sol()), Success);
  EXPECT_LT(error(kHessian), 1e-13);
  // flat holds 8 numbers, one column, so asking for two is an error. The next call shows that the
  // refusal harmed neither flat nor the factor.
  EXPECT_EQ(solver->multi_solve_flat(good, flat, 2), FatalError);
  EXPECT_EQ(solver->multi_solve_flat(good, flat, 1), Success);
  EXPECT_LT(residual(dense(kHessian), flat, kRhs), 1e-13);
  EXPECT_EQ(script.factorizations, 1);

  // A factor of −100 turns the x block negative definite, which adds its 3 negative eigenvalues to
  // the expected 3.
  EXPECT_EQ(solve(*solver, hessian.get(), -100.0), WrongInertia);
  EXPECT_EQ(solver->number_of_neg_evals(), 6);
  EXPECT_EQ(solver->multi_solve_flat(good, flat, 1), std::nullopt);
  // The factor just rejected belongs to another matrix, so a small residual here means that
  // resolve did not use it.
  ASSERT_EQ(solver->resolve(good, rhs(), sol()), Success);
  EXPECT_LT(error(kHessian), 1e-13);
}

TEST_F(AugSystemTest, SolveManyStopsAtTheFirstFailure) {
  // The second right-hand side meets Singular. A count of 2 then shows that the third was not
  // tried.
  script.answers = {Success, Singular};
  const AugRhs three_rhs[] = {rhs(), rhs(), rhs()};
  const AugSolution three_sol[] = {sol(), sol(), sol()};
  EXPECT_EQ(standard_solver(script)->solve_many(system(nullptr), three_rhs, three_sol, false, 0),
            Singular);
  EXPECT_EQ(script.factorizations, 2);
}

Numbers json_array(const std::string& line, const std::string& name) {
  // Searching with the quotes included keeps "vals" from matching inside "L_vals".
  std::istringstream text(line.substr(line.find('[', line.find('"' + name + '"'))));
  // Each turn swallows one separator, first the bracket and then the commas: [1,2] reads '[', 1,
  // ',', 2 and stops at ']'. The array must hold at least one number.
  Numbers numbers;
  while (text.get() != ']') text >> numbers.emplace_back();
  return numbers;
}

TEST_F(AugSystemTest, DumpedLinesHoldTheSystemAndItsSolution) {
  const TemporaryDirectory directory;
  // Names one file that collects the lines of both solves, besides the file per solve in the
  // iteration's directory.
  const ScopedEnvironment variable("TARSEL_DUMP_KKT", directory / "all.jsonl");
  DumpContext context({.base = directory.path(),
                       .selection = {{DumpKind::Kkt, IterSpec::all()}},
                       .factor_dump_level = FactorDumpLevel::Pattern});
  context.begin_iteration();
  const auto solver = standard_solver(script);
  solver->set_diagnostics(context);
  ASSERT_EQ(solve(*solver, hessian.get()), Success);
  ASSERT_EQ(solve(*solver, hessian.get(), -100.0), WrongInertia);

  const std::string first = read_file(*context.iteration_dump_dir() + "/kkt_solve_001.jsonl");
  EXPECT_THAT(first, StartsWith(R"({"n":8,"check_neg_evals":true,"num_neg_evals_expected":3,)"
                                R"("num_neg_evals_actual":3,"status":"Success","irn":[1,2,2,3,)"));
  EXPECT_THAT(first, HasSubstr(R"("vals":[4.00000000000000000e0,)"));
  EXPECT_THAT(first, Not(HasSubstr("L_vals")));
  EXPECT_EQ(json_array(first, "perm").size(), 8U);
  EXPECT_EQ(json_array(first, "rhs"), kRhs);
  const Numbers irn = json_array(first, "irn");
  const Numbers jcn = json_array(first, "jcn");
  const Numbers vals = json_array(first, "vals");
  Rows matrix(8, Numbers(8));
  for (std::size_t k = 0; k < vals.size(); ++k) {
    // Indices in the dump start at 1 and cover one triangle. Mirroring adds a diagonal entry
    // twice, so it goes in halved: 4 becomes 2 + 2. Halving is exact in binary, which allows the
    // strict comparison below.
    add_mirrored(matrix, irn[k] - 1, jcn[k] - 1, {{irn[k] == jcn[k] ? vals[k] / 2 : vals[k]}});
  }
  EXPECT_EQ(matrix, dense(kHessian));
  EXPECT_LT(residual(matrix, json_array(first, "sol"), kRhs), 1e-13);

  const std::string second = read_file(*context.iteration_dump_dir() + "/kkt_solve_002.jsonl");
  EXPECT_THAT(second, HasSubstr(R"("num_neg_evals_actual":6,"status":"WrongInertia")"));
  // In the collected file the first line ends before its factor fields, hence the cut at L_irn.
  // The line of the rejected solve is the same in both places.
  EXPECT_EQ(read_file(directory / "all.jsonl"),
            first.substr(0, first.find(R"(,"L_irn")")) + "}\n" + second);
}

struct LowRank {
  SharedSymMatrix matrix;
  Rows dense;
};

/// D + V·Vᵀ − U·Uᵀ from lists of columns. Those of length 2 stand for the entries 0 and 2.
LowRank low_rank(const Numbers& d, const Rows& v, const Rows& u, bool projected = false) {
  const auto full = [](const Numbers& x) { return x.size() == 2 ? Numbers{x[0], 0, x[1]} : x; };
  Rows dense = diagonal(full(d));
  // Also adds each column's outer product to `dense`, so that matrix is complete only after both
  // calls below.
  const auto columns = [&](const Rows& list, double sign) -> LowRankUpdateSymMatrix::Columns {
    if (list.empty()) return nullptr;
    std::vector<SharedVector> vectors;
    for (const Numbers& column : list) {
      vectors.push_back(shared_vector(column));
      for (std::size_t i = 0; i < 3; ++i) {
        // Row i gains sign · x[i] · xᵀ. For the column (0.5, −1) of U, widened to (0.5, 0, −1),
        // row 0 gains (−0.25, 0, 0.5).
        add_block(dense, i, 0, {full(column)}, sign * full(column)[i]);
      }
    }
    return std::make_shared<MultiVectorMatrix>(list[0].size(), vectors);
  };
  LowRankUpdateSymMatrixSpace space{.dim = 3, .reduced_diag = d.size() == 2};
  if (projected)
    space.p_lowrank = std::make_shared<ExpansionMatrix>(ExpansionMatrixSpace(3, {0, 2}));
  auto matrix = std::make_shared<LowRankUpdateSymMatrix>(space, shared_vector(d), columns(v, 1.0),
                                                         columns(u, -1.0));
  return {matrix, dense};
}

TEST_F(AugSystemTest, LowRankSolverMatchesTheDenseMatrixWithOneFactorization) {
  const LowRank cases[] = {
      low_rank({1, 2, 3}, {}, {}),
      low_rank({1, 2, 3}, {{1, 2, -1}, {0, 1, 3}}, {}),
      low_rank({1, 2, 3}, {}, {{1, 0.5, -1}}),
      low_rank({1, 2, 3}, {{1, 2, -1}, {0, 1, 3}}, {{1, 0.5, -1}, {0, 1, 2}, {0.5, 0, 0}}),
      low_rank({1, 2, 3}, {{1, 2}}, {{0.5, -1}}, /*projected=*/true),
      low_rank({1, 3}, {{1, 2}}, {{0.5, -1}}, /*projected=*/true),
  };
  LowRankAugSystemSolver solver(standard_solver(script));
  for (const LowRank& w : cases) {
    for (const double shift : {0.5, 2.0}) {
      delta_x = shift;
      // One count has to cover both the solve and the resolve after it, whatever the number of
      // columns in V and U.
      script.factorizations = 0;
      ASSERT_EQ(solve(solver, w.matrix.get()), Success);
      EXPECT_LT(error(w.dense), 1e-12);
      ASSERT_EQ(solver.resolve(system(w.matrix.get()), rhs(), sol()), Success);
      EXPECT_LT(error(w.dense), 1e-12);
      EXPECT_EQ(script.factorizations, 1);
    }
    // A zero factor removes W altogether, low-rank part included, so the reference has no Hessian
    // block.
    ASSERT_EQ(solve(solver, w.matrix.get(), 0.0), Success);
    EXPECT_LT(error({}), 1e-13);
  }
}

TEST_F(AugSystemTest, LowRankSolverNeverUsesWhatAnotherSystemLeftBehind) {
  const LowRank good = low_rank({1, 2, 3}, {{1, 2, -1}}, {{1, 0.5, -1}});
  // The diagonal alone would give the right inertia. The column (20, −20, 0) of U makes one
  // direction of x strongly negative, with W₀₀ = 5 + 9 − 400, for a fourth negative eigenvalue. V
  // and U have as many columns as in `good`, so sizes cannot tell the two apart.
  const LowRank indefinite = low_rank({5, 5, 5}, {{3, 0, 1}}, {{20, -20, 0}});
  LowRankAugSystemSolver solver(standard_solver(script));
  ASSERT_EQ(solve(solver, good.matrix.get()), Success);

  EXPECT_EQ(solve(solver, indefinite.matrix.get()), WrongInertia);
  ASSERT_EQ(solver.resolve(system(good.matrix.get()), rhs(), sol()), Success);
  EXPECT_LT(error(good.dense), 1e-12);

  // This Hessian is an ordinary sparse matrix without a low-rank part. Going back to `good`
  // afterwards must bring its correction back too.
  ASSERT_EQ(solve(solver, hessian.get()), Success);
  EXPECT_LT(error(kHessian), 1e-13);
  ASSERT_EQ(solver.resolve(system(good.matrix.get()), rhs(), sol()), Success);
  EXPECT_LT(error(good.dense), 1e-12);
}

}  // namespace
}  // namespace tarsel::testing
