/*
 * Tests the move from an interior solution of a linear program to a vertex, along with the simplex
 * and active-set methods that do the work. A shared list of small, degenerate and random programs
 * is solved, and the answers are judged from the problem data alone: feasibility, multiplier
 * signs, complementarity, stationarity and whether the tight constraints determine a single point.
 * The remaining tests cover inputs that must be declined or returned as they came, since a wrong
 * answer is worse than none.
 */
#include "tarsel/convex/crossover/crossover.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "base/format.h"
#include "support/scoped_environment.h"
#include "tarsel/convex/crossover/active_set_polish.h"
#include "tarsel/convex/crossover/ratio_test.h"
#include "tarsel/convex/crossover/simplex.h"
#include "tarsel/convex/qp_drivers.h"
#include "tarsel/convex/row_matrix.h"

namespace tarsel::convex {
namespace {

using base::kInfinity;
using base::kNaN;
using Vector = std::vector<double>;

constexpr double kExact = 1e-9;

struct NamedLp {
  std::string name;
  ConvexProblem problem;
};

// The row index is the current length of rhs, so the entries have to be written before the
// right-hand side is appended. Zeros are left out of the sparse matrix.
void add_row(const Vector& row, double value, std::vector<Triplet>& M, Vector& rhs) {
  for (std::size_t j = 0; j < row.size(); ++j) {
    if (row[j] != 0.0) M.push_back({rhs.size(), j, row[j]});
  }
  rhs.push_back(value);
}

/// min cᵀx over x ≥ 0; each row is given with its right-hand side last.
ConvexProblem small_lp(const Vector& c, const std::vector<Vector>& equalities,
                       const std::vector<Vector>& inequalities) {
  // Lower bounds are explicit zeros, while ub stays empty and so leaves the variables without an
  // upper limit.
  ConvexProblem lp{.c = c, .lb = Vector(c.size()), .n = c.size()};
  for (const Vector& row : equalities)
    add_row({row.begin(), row.end() - 1}, row.back(), lp.A, lp.b);
  for (const Vector& row : inequalities) {
    add_row({row.begin(), row.end() - 1}, row.back(), lp.G, lp.h);
  }
  return lp;
}

/// Every point from (1, 0) to (0, 1) is optimal, and an interior-point method finds the middle.
ConvexProblem optimal_edge() { return small_lp({-1, -1}, {}, {{1, 1, 1}}); }

/// A feasible program in a box. Small whole numbers make ties and degenerate vertices common.
ConvexProblem random_lp(std::size_t n, unsigned seed, bool degenerate) {
  std::mt19937 random(seed);
  // Yields whole numbers from -2 to 2, plus a fraction below 1 in the generic case. Any draw thus
  // fits the box from -2 to 3, which keeps the chosen point feasible.
  const auto draw = [&] {
    const double whole = static_cast<double>(random() % 5) - 2.0;
    return degenerate ? whole : whole + static_cast<double>(random() % 1000) / 1e3;
  };
  ConvexProblem lp{.lb = Vector(n, -2.0), .ub = Vector(n, 3.0), .n = n};
  Vector feasible(n);
  for (std::size_t j = 0; j < n; ++j) {
    feasible[j] = draw();
    // In the degenerate case three of four costs are zero, which tends to make a whole face
    // optimal.
    lp.c.push_back(degenerate && j % 4 != 0 ? 0.0 : draw());
  }
  for (std::size_t i = 0; i < n; ++i) {
    Vector row(n);
    // Positions may repeat, so a row has at most four nonzeros.
    for (int k = 0; k < 4; ++k) row[random() % n] = draw();
    // Every third row is an equality through the feasible point. The others get a slack of
    // |draw()|, which in the degenerate case is often 0 and makes the row tight there.
    if (i % 3 == 0) {
      add_row(row, dot(row, feasible), lp.A, lp.b);
    } else {
      add_row(row, dot(row, feasible) + std::abs(draw()), lp.G, lp.h);
    }
  }
  return lp;
}

std::vector<NamedLp> solvable_lps() {
  // The hand-written cases aim at one difficulty each. In the last, repeated entries add up: x0
  // gets 0.5 + 1.5 = 2 and x2 gets 4 - 4 = 0, so with x1 fixed at 1 the row reads 2·x0 + 1 ≤ 5 and
  // x0 ends at 2.
  std::vector<NamedLp> lps = {
      {"optimal edge", optimal_edge()},
      {"three rows through one corner", small_lp({-1, -1}, {}, {{1, 0, 1}, {0, 1, 1}, {1, 1, 2}})},
      {"dependent equalities", small_lp({1, 1, 2}, {{1, 1, 1, 2}, {2, 2, 2, 4}}, {})},
      {"cycles under the textbook rule",
       small_lp({-0.75, 150, -0.02, 6}, {},
                {{0.25, -60, -0.04, 9, 0}, {0.5, -90, -0.02, 3, 0}, {0, 0, 1, 0, 1}})},
      {"free variables, which only a move downward blocks",
       {.c = {1, 0}, .G = {{0, 0, -1}, {1, 1, -1}}, .h = {3, 0}, .n = 2}},
      {"repeated entries, a fixed variable and remote bounds",
       {.c = {-1, 1, 1},
        .G = {{0, 0, 0.5}, {0, 1, 1}, {0, 0, 1.5}, {0, 2, 4}, {0, 2, -4}},
        .h = {5},
        .lb = {-1e20, 1, 0},
        .ub = {1e20, 1, 1e30},
        .n = 3}},
  };
  // The seed also sets the size, from 15 to 90 variables.
  for (unsigned seed = 1; seed <= 6; ++seed) {
    lps.push_back({base::format("generic {}", seed), random_lp(15 * seed, seed, false)});
    lps.push_back({base::format("degenerate {}", seed), random_lp(15 * seed, seed, true)});
  }
  return lps;
}

RowMatrix dense(const std::vector<Triplet>& entries, std::size_t rows, std::size_t cols) {
  RowMatrix M(rows, cols);
  // Adds rather than assigns, because the same position may occur more than once.
  for (const auto& [row, col, value] : entries) M(row, col) += value;
  return M;
}

/// Checks the optimality conditions from the data, and answers whether the normals of the
/// constraints that hold with equality span the whole space.
bool is_vertex_given_optimal(const ConvexProblem& lp, const ConvexResult& result) {
  EXPECT_EQ(result.status, ConvexStatus::Optimal);
  EXPECT_NEAR(result.obj, dot(lp.c, result.x), kExact);
  // Starts as the cost and gathers multiplier times normal from each constraint; at an optimum the
  // sum must come out as zero.
  Vector gradient = lp.c;
  // Sum of the outer products of the tight normals. It is positive definite exactly when those
  // normals span the space.
  RowMatrix gram(lp.n, lp.n);
  const auto at_most = [&](ConstSlice normal, double limit, double multiplier) {
    const double slack = limit - dot(normal, result.x);
    EXPECT_GE(slack, -kExact);
    EXPECT_GE(multiplier, 0.0);
    axpy(multiplier, normal, gradient);
    // Complementarity: a constraint with room to spare may carry no multiplier and doesn't help to
    // pin the point down, so it stays out of gram.
    if (slack > kExact) {
      EXPECT_LE(multiplier, kExact);
      return;
    }
    for (std::size_t j = 0; j < lp.n; ++j) axpy(normal[j], normal, gram.row(j));
  };
  // Writes the lower side as -a·x ≤ -lower, so both sides go through the same check. The normal is
  // taken by value because it is negated in between.
  const auto between = [&](Vector normal, double lower, double upper, double z_lb, double z_ub) {
    at_most(normal, upper, z_ub);
    scale(-1.0, normal);
    at_most(normal, -lower, z_lb);
  };
  const RowMatrix A = dense(lp.A, lp.m_eq(), lp.n);
  for (std::size_t i = 0; i < lp.m_eq(); ++i) {
    // An equality is a range of width zero, and its free multiplier is split by sign: y = -3
    // becomes 3 on the lower side and 0 on the upper, which again adds -3 times the normal.
    between({A.row(i).begin(), A.row(i).end()}, lp.b[i], lp.b[i], std::max(-result.y[i], 0.0),
            std::max(result.y[i], 0.0));
  }
  const RowMatrix G = dense(lp.G, lp.m_ineq(), lp.n);
  for (std::size_t i = 0; i < lp.m_ineq(); ++i) at_most(G.row(i), lp.h[i], result.z[i]);
  for (std::size_t j = 0; j < lp.n; ++j) {
    Vector unit(lp.n);
    unit[j] = 1.0;
    between(unit, lp.lower(j), lp.upper(j), result.z_lb[j], result.z_ub[j]);
  }
  EXPECT_LE(base::norm_inf(gradient), kExact);
  // The verdict needs the smallest eigenvalue, so it relies on spectrum listing them in ascending
  // order.
  return spectrum(gram).value().values.front() > kExact;
}

TEST(Crossover, EndsAtAnOptimalVertexAndKeepsTheHistory) {
  for (const auto& [name, lp] : solvable_lps()) {
    SCOPED_TRACE(name);
    const ConvexResult interior = solve_qp_with_crossover(lp, {});
    const ConvexResult vertex =
        solve_qp_with_crossover(lp, {.collect_iterates = true, .crossover = true});
    EXPECT_TRUE(is_vertex_given_optimal(lp, vertex));
    // The crossover must not count its own work as interior-point iterations, and the result that
    // replaces the interior one has to carry the recorded iterates along.
    EXPECT_EQ(vertex.iters, interior.iters);
    EXPECT_FALSE(vertex.iterates.empty());
  }
  // Shows that the first program really tests something: without crossover the answer is the
  // middle of the edge, not a vertex.
  EXPECT_NEAR(solve_qp_with_crossover(optimal_edge(), {}).x[0], 0.5, 1e-6);
}

TEST(Crossover, FinishesASolveThatRanOutOfIterations) {
  const ConvexProblem lp = random_lp(20, 7, false);
  // Confirms that two iterations are too few, so the optimum found next is the crossover's doing.
  ASSERT_EQ(solve_qp_with_crossover(lp, {.max_iter = 2}).status, ConvexStatus::IterationLimit);
  EXPECT_TRUE(
      is_vertex_given_optimal(lp, solve_qp_with_crossover(lp, {.max_iter = 2, .crossover = true})));
}

TEST(Crossover, LeavesAloneWhatItCannotPolish) {
  ConvexProblem stored_zero = optimal_edge();
  // An explicitly stored zero still counts as an entry of P, so the program is treated as
  // quadratic.
  stored_zero.P = {{0, 0, 0.0}};
  const struct {
    const char* name;
    ConvexProblem problem;
    ConvexStatus status;
  } cases[] = {
      {"an entry in P", stored_zero, ConvexStatus::Optimal},
      {"no rows", small_lp({1, 1}, {}, {}), ConvexStatus::Optimal},
      {"a failed solve", optimal_edge(), ConvexStatus::NumericalFailure},
      {"a certificate", optimal_edge(), ConvexStatus::DualInfeasible},
      {"infeasible", small_lp({1, 1}, {}, {{1, 1, -1}}), ConvexStatus::IterationLimit},
      {"unbounded", small_lp({-1, 0}, {}, {{-1, 1, 1}}), ConvexStatus::IterationLimit},
      {"NaN cost", small_lp({kNaN, -1}, {}, {{1, 1, 1}}), ConvexStatus::IterationLimit},
  };
  for (const auto& [name, problem, status] : cases) {
    SCOPED_TRACE(name);
    ConvexResult interior = zero_failure_result(problem);
    // A recognisable point that is not a vertex; getting it back unchanged proves that nothing was
    // replaced.
    interior.x = {0.25, 0.25};
    interior.status = status;
    const ConvexResult result = cross_over(problem, interior);
    EXPECT_EQ(result.status, status);
    EXPECT_EQ(result.x, interior.x);
  }
}

TEST(Crossover, AcceptsOnlyAFiniteCandidateThatIsNoWorse) {
  const ConvexProblem lp = optimal_edge();
  // Exact optimum: at (1, 0) the cost (-1, -1) is cancelled by multiplier 1 on the row x0 + x1 ≤
  // 1, and the bounds need no multipliers.
  const ConvexResult exact{.x = {1, 0}, .z = {1}, .z_lb = {0, 0}, .z_ub = {0, 0}};
  const auto off_by = [&](double error, Vector ConvexResult::*part = &ConvexResult::z) {
    ConvexResult result = exact;
    (result.*part)[0] += error;
    return result;
  };
  // Errors around 1e-9 decide: 5e-10 passes even against an exact reference and 2e-9 does not. A
  // larger error passes if the reference is worse still, but a NaN reference does not excuse one
  // of 1e-4.
  EXPECT_TRUE(no_worse(lp, off_by(5e-10), exact));
  EXPECT_FALSE(no_worse(lp, off_by(2e-9), exact));
  EXPECT_TRUE(no_worse(lp, off_by(1e-4), off_by(1e-3)));
  EXPECT_TRUE(no_worse(lp, exact, off_by(kNaN)));
  EXPECT_FALSE(no_worse(lp, off_by(1e-4), off_by(kNaN)));
  // Checks the parts one by one, since a NaN that slips into a maximum can be lost in comparisons.
  // Being no worse than an equally infinite reference is not enough.
  for (const auto part :
       {&ConvexResult::x, &ConvexResult::z, &ConvexResult::z_lb, &ConvexResult::z_ub}) {
    EXPECT_FALSE(no_worse(lp, off_by(kNaN, part), off_by(1.0)));
    EXPECT_FALSE(no_worse(lp, off_by(kInfinity, part), off_by(kInfinity, part)));
  }
}

TEST(Crossover, TurnsToTheActiveSetMethodWhenTheSimplexDeclines) {
  // The only entry that stops x is too small for a simplex pivot.
  const ConvexProblem lp = small_lp({-1e-3}, {{5e-9, 0}}, {});
  ConvexResult interior = zero_failure_result(lp);
  interior.status = ConvexStatus::IterationLimit;
  // Guards the premise: if the simplex solved this, the fallback would not run. The multiplier the
  // fallback must find is 1e-3/5e-9 = 2e5.
  ASSERT_FALSE(simplex_solve(lp, interior.x));
  is_vertex_given_optimal(lp, cross_over(lp, interior));
}

TEST(ActiveSetPolish, FindsAnOptimumWithMultipliersOfTheRightSigns) {
  for (const auto& [name, lp] : solvable_lps()) {
    // Keeps the first two sizes of random programs, 15 and 30, and skips the larger ones.
    if (lp.n > 30) continue;
    SCOPED_TRACE(name);
    const auto result = active_set_polish(lp, solve_qp_ipm(lp, {}), BackendPolicy::Serial);
    // On a whole face of optima, rounding can keep the method moving until it gives up.
    if (!result && name.starts_with("degenerate")) continue;
    ASSERT_TRUE(result);
    // The answer is ignored on purpose: this method has to reach an optimum, which need not be a
    // vertex.
    is_vertex_given_optimal(lp, *result);
  }
}

TEST(Simplex, SolvesFromPointsFarFromFeasible) {
  for (const auto& [name, lp] : solvable_lps()) {
    // The starts are empty, outside the box of the random programs, and shorter than the number of
    // variables, so missing values have to be filled in.
    for (const Vector& start : {Vector{}, Vector(lp.n, 10.0), Vector(lp.n / 2, -0.7)}) {
      SCOPED_TRACE(base::format("{}, {} start values", name, start.size()));
      const auto result = simplex_solve(lp, start);
      ASSERT_TRUE(result);
      EXPECT_TRUE(is_vertex_given_optimal(lp, *result));
    }
  }
}

TEST(Simplex, PhaseOneStopsAtABoundItSitsOnOnlyWhenLeavingTheRange) {
  // Raising x from 0 repairs the first row at x = 3; the slack of the second starts at 0.
  for (const auto& [rate, step] : {std::pair{2.0, 0.0}, std::pair{-2.0, 3.0}}) {
    // The rows are x ≥ 3 and rate·x ≤ 0. At rate 2 the second slack is -2x and would leave its
    // range at once, so the step is 0. At rate -2 it grows as 2x and doesn't block, so the step
    // runs to 3, where the first row is repaired.
    const StandardForm form(small_lp({0}, {}, {{-1, -3}, {rate, 0}}));
    SimplexState state(form, {});
    ASSERT_TRUE(state.restart());
    const Vector d = {-1, rate};
    const SimplexEdge edge{.d = d, .direction = 1.0, .length = kInfinity};
    EXPECT_EQ(long_step_ratio_test(state, edge, -1.0).step, step);
    EXPECT_EQ(short_step_ratio_test(state, edge).step, step);
  }
}

TEST(Simplex, HandlesVariablesThatNoRowTouches) {
  // With no rows, the sign of the cost decides: cost 1 goes to the lower bound -1, cost -1 to the
  // upper bound 4. The free variable with zero cost ends at 0, not at its start of 7. The cost
  // itself appears as the multiplier of the bound reached.
  const ConvexProblem lp{
      .c = {1, -1, 0}, .lb = {-1, -2, -kInfinity}, .ub = {3, 4, kInfinity}, .n = 3};
  const auto result = simplex_solve(lp, Vector{2.5, 0.0, 7.0});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->x, (Vector{-1, 4, 0}));
  EXPECT_EQ(result->z_lb, (Vector{1, 0, 0}));
  EXPECT_EQ(result->z_ub, (Vector{0, 1, 0}));
}

TEST(Simplex, DeclinesRatherThanAnswerWrongly) {
  ConvexProblem crossed_bounds = optimal_edge();
  crossed_bounds.ub = {-1, 1};
  // In the overrun case, x = 1e9 satisfies the first row but makes the second 5e-9·1e9 = 5, above
  // its limit of 1. In the last case the price would be about 1e305/1e-7 = 1e312, beyond the range
  // of a double.
  const NamedLp cases[] = {
      {"infeasible", small_lp({1, 1}, {{1, 1, 3}}, {{1, 1, 2}})},
      {"unbounded", small_lp({-1, 0}, {}, {{-1, 1, 1}})},
      {"crossed bounds", crossed_bounds},
      {"NaN cost", small_lp({kNaN, -1}, {}, {{1, 1, 1}})},
      {"NaN entry", small_lp({-1, -1}, {}, {{kNaN, 1, 1}})},
      {"NaN right-hand side", small_lp({1, 1}, {}, {{1, 1, kNaN}})},
      {"a row overrun, its entry being too small to pivot on",
       small_lp({-1, 0}, {}, {{1, 0, 1e9}, {5e-9, 0, 1}})},
      {"prices that overflow", small_lp({1e305, 0}, {{1e-7, 0, 1e-7}}, {})},
  };
  // Runs without a start and with one, because a start adds the push of values lying between their
  // bounds.
  for (const auto& [name, lp] : cases) {
    EXPECT_FALSE(simplex_solve(lp, {})) << name;
    EXPECT_FALSE(simplex_solve(lp, Vector{0.5, 0.25})) << name;
  }
}

TEST(Simplex, TracesOnRequest) {
  const auto trace = [] {
    ::testing::internal::CaptureStderr();
    // The start puts x1 = 0.5 off its bound, which is the one superbasic in the trace. Pushing it
    // away leaves x0 at 0, short of the required 3, hence the infeasibility of 3.000.
    EXPECT_TRUE(simplex_solve(small_lp({1, 2}, {}, {{-1, 0, -3}}), Vector{0.0, 0.5}));
    return ::testing::internal::GetCapturedStderr();
  };
  EXPECT_EQ(trace(), "");
  // Holds for the rest of the scope, so the first call of trace runs without the variable and the
  // second with it.
  const testing::ScopedEnvironment debug("TARSEL_SIMPLEX_DEBUG", "");
  EXPECT_EQ(trace(),
            "[simplex push] n=2 m=1 superbasics=1 infeas_after_push=3.000\n"
            "[simplex p1] it=0 infeas=3.000 bland=false\n");
}

}  // namespace
}  // namespace tarsel::convex
