#include "orvex/numeric/ldlt_solver.h"

#include <gmock/gmock.h>
#include <sched.h>

#include <array>
#include <cstdio>
#include <functional>
#include <numeric>
#include <sstream>
#include <string>
#include <tuple>

#include "base/thread_pool.h"
#include "orvex/numeric/drivers.h"
#include "orvex/numeric/substitution.h"
#include "orvex/numeric/supernode_factorizer.h"
#include "orvex/numeric/task_tree.h"
#include "support/scoped_environment.h"
#include "support/symmetric_matrices.h"

namespace orvex {
namespace {

using tarsel::testing::ScopedEnvironment;
using ::testing::HasSubstr;
using namespace testing;

const std::vector<Sample>& saddle_point_samples() {
  static const std::vector<Sample> samples = {
      random_kkt(5, 3, 2),  random_kkt(12, 7, 2),  random_kkt(70, 50, 2),  random_kkt(400, 300, 3),
      control_kkt({400}),   control_kkt({21, 19}), control_kkt({7, 6, 5}), arrow_kkt(300, 3),
      dense_indefinite(90), dense_indefinite(141)};
  return samples;
}

std::vector<double> right_hand_side(const CscMatrix& matrix, std::size_t nrhs = 1) {
  return Random(5).vector(matrix.n() * nrhs);
}

/// Factors a sample twice, since the second time takes other paths, and checks inertia and solves.
FactorSummary expect_solved(const Sample& sample, const LdltSettings& settings) {
  SCOPED_TRACE(sample.name);
  LdltSolver solver(settings);
  for (int call = 0; call < 2; ++call) {
    EXPECT_EQ(to_string(solver.factor(sample.matrix, sample.inertia)), "Success");

    const std::vector<double> b = right_hand_side(sample.matrix);
    std::vector<double> x = b;
    solver.solve_refined(sample.matrix, x).value();
    EXPECT_LT(backward_error(sample.matrix, b, x), 1e-13);
  }
  return solver.factor_summary().value();
}

std::vector<double> plain_solution(const CscMatrix& matrix, const LdltSettings& settings) {
  LdltSolver solver(settings);
  EXPECT_EQ(to_string(solver.factor(matrix)), "Success");
  std::vector<double> x = right_hand_side(matrix);
  solver.solve(x).value();
  return x;
}

TEST(LdltSolver, FindsExactInertiaUnderEveryOrderingAndScaling) {
  using enum OrderingMethod;
  for (const OrderingMethod ordering : {Amd, Amf, MetisND, ScotchND, KahipND, Auto, AutoRace}) {
    for (const ScalingStrategy scaling :
         {ScalingStrategy::InfNorm, ScalingStrategy::Mc64Symmetric, ScalingStrategy::Identity,
          ScalingStrategy::External, ScalingStrategy::Auto}) {
      SCOPED_TRACE(std::string(to_string(ordering)) + " " + std::to_string(int(scaling)));
      for (const Sample& sample : saddle_point_samples()) {
        expect_solved(sample, {.scaling = scaling,
                               .external_scaling = std::vector(sample.matrix.n(), 0.7),
                               .ordering = ordering});
      }
    }
  }
}

TEST(LdltSolver, IsStableWithoutRefinementWhenPivotsAreDelayed) {
  std::size_t delayed = 0;
  for (const Index amalg_threshold : {1, 16}) {
    for (const Sample& sample : {random_kkt(70, 50, 2), control_kkt({400}), control_kkt({21, 19}),
                                 control_kkt({9, 8, 7})}) {
      const LdltSettings settings{
          .pivoting = {.pivtol = 0.1},
          .symbolic_params = {.amalg_threshold = amalg_threshold, .compress = false}};
      delayed += expect_solved(sample, settings).total_delayed;
      EXPECT_LT(backward_error(sample.matrix, right_hand_side(sample.matrix),
                               plain_solution(sample.matrix, settings)),
                1e-12);
    }
  }
  EXPECT_GT(delayed, 1000u);
}

TEST(LdltSolver, RefactorsBitForBitOnceTheStackOfBlocksIsLaidOut) {
  // Once the stack has been touched, a front whose last child's block lies in the worker's buffer
  // is formed on the stack, and a block made there is moved down to the blocks below it. Delays
  // make the blocks and fronts of uneven order.
  const LdltSettings settings{.pivoting = {.pivtol = 0.1},
                              .symbolic_params = {.amalg_threshold = 1, .compress = false},
                              .parallel = false};
  for (const Sample& sample :
       {control_kkt({21, 19}), control_kkt({9, 8, 7}), random_kkt(400, 300, 3),
        star_kkt(200, 210, 1e-4), stokes_kkt({5, 8, 8})}) {
    SCOPED_TRACE(sample.name);
    LdltSolver solver(settings);
    const std::vector<double> b = right_hand_side(sample.matrix);
    std::vector<double> first;
    for (int call = 0; call < 3; ++call) {
      ASSERT_EQ(to_string(solver.factor(sample.matrix)), "Success");
      std::vector<double> x = b;
      solver.solve(x).value();
      EXPECT_LT(backward_error(sample.matrix, b, x), 1e-12);
      if (call == 0) first = x;
      EXPECT_TRUE(x == first) << "factorization " << call;
    }
  }
}

TEST(LdltSolver, GivesDelayedColumnsRoomRatherThanForcePivots) {
  // The divergence rows wait for their partners, more of them than the analysis expects, and
  // cascade-break would force pivots of rounding size on them.
  for (const Sample& sample : {stokes_kkt({5, 8, 8}), stokes_kkt({8, 8, 15})}) {
    for (const std::uint64_t min_par_flops : {std::uint64_t{0}, LdltSettings{}.min_par_flops}) {
      const LdltSettings settings{.min_par_flops = min_par_flops};
      EXPECT_EQ(expect_solved(sample, settings).forced_pivots, 0u);
      EXPECT_LT(backward_error(sample.matrix, right_hand_side(sample.matrix),
                               plain_solution(sample.matrix, settings)),
                1e-13);
    }
  }
}

TEST(LdltSolver, FactorsLateInteriorPointMatricesWithoutForcingPivots) {
  // Most variables' pivots wait for the dense rows, more of them than the rows' fronts have rows.
  for (const Sample& sample : {late_star_kkt(400, 60), late_star_kkt(300, 120, 7)}) {
    SCOPED_TRACE(sample.name);
    for (const std::uint64_t min_par_flops : {std::uint64_t{0}, LdltSettings{}.min_par_flops}) {
      const LdltSettings settings{.min_par_flops = min_par_flops};
      const FactorSummary summary = expect_solved(sample, settings);
      EXPECT_EQ(summary.forced_pivots, 0u);
      EXPECT_GT(summary.max_delayed, static_cast<std::size_t>(sample.inertia.negative));
      EXPECT_LT(backward_error(sample.matrix, right_hand_side(sample.matrix),
                               plain_solution(sample.matrix, settings)),
                1e-12);
      // On one thread, a leaf's block lives only until the hub's front takes it, so beside the
      // front being factored the hub's front is all that is held.
      if (min_par_flops > 0) {
        const std::size_t front_bytes = DenseFront::storage(summary.largest_front) * sizeof(double);
        EXPECT_LE(summary.most_held_bytes, 2 * front_bytes);
        EXPECT_GE(summary.most_held_bytes, front_bytes);
      }
    }
  }
}

/// The same matrix in other units.
CscMatrix times(const CscMatrix& matrix, double unit) {
  MatrixBuilder builder;
  matrix.for_each_entry([&](Index i, Index j, double value) { builder.add(i, j, unit * value); });
  return builder.build(matrix.n());
}

TEST(LdltSolver, PairsTinyAndZeroPivotsInsteadOfDelayingThem) {
  // Beside its row, a tiny or zero diagonal entry fails the pivot test, and under equilibration
  // alone it waits for a partner in some front higher up. Huge entries spread the matching's
  // factors further than any others; where every barrier entry is tiny, they spread least.
  for (const Sample& sample : {late_saddle_kkt(600, 300, 0.9), late_saddle_kkt(600, 300, 0.6, 0.3),
                               late_saddle_kkt(600, 300, 1.0), late_rows_kkt(500, 200, 6)}) {
    SCOPED_TRACE(sample.name);
    const auto n = static_cast<std::size_t>(sample.matrix.n());
    LdltSolver equilibrated({.scaling = ScalingStrategy::InfNorm});
    equilibrated.factor(sample.matrix);
    EXPECT_GT(equilibrated.factor_summary()->total_delayed, n / 2);

    for (const double unit : {1.0, 1e-4, 1e3}) {
      SCOPED_TRACE(unit);
      const CscMatrix matrix = times(sample.matrix, unit);
      LdltSolver solver;
      EXPECT_EQ(to_string(solver.factor(matrix, sample.inertia)), "Success");
      const FactorSummary summary = solver.factor_summary().value();
      EXPECT_EQ(summary.forced_pivots, 0u);
      EXPECT_LT(summary.total_delayed, n / 20);

      const std::vector<double> b = right_hand_side(matrix);
      std::vector<double> x = b;
      solver.solve(x).value();
      EXPECT_LT(backward_error(matrix, b, x), 1e-10);
    }
  }
}

TEST(LdltSolver, ChoosesTheScalingAnewAsTheBarrierEntriesShrink) {
  // An interior point's first matrix has no tiny diagonal entries, and its zero ones are too few
  // to call for the matching. A late matrix whose tiny entries make most rows weak takes the
  // matching at once, as a fresh solver would.
  const Sample early = late_saddle_kkt(600, 300, 0.0);
  const Sample late = late_saddle_kkt(600, 300, 0.9);
  const auto n = static_cast<std::size_t>(late.matrix.n());
  LdltSolver solver;
  ASSERT_EQ(to_string(solver.factor(early.matrix, early.inertia)), "Success");
  EXPECT_EQ(to_string(solver.factor(late.matrix, late.inertia)), "Success");
  const FactorSummary summary = solver.factor_summary().value();
  EXPECT_TRUE(summary.symbolic_reused);
  EXPECT_LT(summary.total_delayed, n / 20);

  const std::vector<double> b = right_hand_side(late.matrix);
  std::vector<double> x = b;
  solver.solve(x).value();
  EXPECT_LT(backward_error(late.matrix, b, x), 1e-10);
}

/// An arrow of n spokes around m hubs without diagonal entries, whose spokes' diagonal entries
/// spread over `spread` orders of magnitude either way, and whose neighbouring spokes are tied by
/// `tie`, stored even where it is 0.
CscMatrix arrow_of_spokes(Index n, Index m, double spread, double tie) {
  Random random(4);
  MatrixBuilder builder;
  for (Index j = 0; j < n; ++j) {
    builder.add(m + j, m + j, random.power_of_ten(spread));
    builder.add(j % m, m + j, random.uniform(0.5, 1.5));
    if (j + 1 < n) builder.add(m + j + 1, m + j, tie);
  }
  return builder.build(n + m);
}

TEST(LdltSolver, JudgesAnArrowsScalingAgainWhileItsMatricesAreArrows) {
  // Equilibration factors of small spread suit the calm arrow. The late one spreads them, and a
  // new handle takes the matching for it; so does one that has factored only arrows of the
  // pattern. Where the pattern has shown a matrix that is no arrow, the shape came from zeros in
  // the values, and the handle keeps equilibration.
  constexpr Index kSpokes = 400;
  constexpr Index kHubs = 4;
  const Inertia inertia{kSpokes, kHubs, 0};
  const CscMatrix calm = arrow_of_spokes(kSpokes, kHubs, 0.0, 0.0);
  const CscMatrix tied = arrow_of_spokes(kSpokes, kHubs, 0.0, 0.1);
  const CscMatrix late = arrow_of_spokes(kSpokes, kHubs, 8.0, 0.0);
  LdltSolver fresh;
  ASSERT_EQ(to_string(fresh.factor(late, inertia)), "Success");
  ASSERT_TRUE(fresh.factor_summary()->scaling_outcome.matched);

  struct Case {
    const char* name;
    std::vector<const CscMatrix*> earlier;
    bool matched;
  };
  for (const Case& test : {Case{"arrows", {&calm, &calm}, true},
                           Case{"an arrow and a tied matrix", {&calm, &tied}, false}}) {
    SCOPED_TRACE(test.name);
    LdltSolver solver;
    for (const CscMatrix* earlier : test.earlier) {
      ASSERT_EQ(to_string(solver.factor(*earlier, inertia)), "Success");
      EXPECT_FALSE(solver.factor_summary()->scaling_outcome.matched);
    }
    ASSERT_EQ(to_string(solver.factor(late, inertia)), "Success");
    EXPECT_EQ(solver.factor_summary()->scaling_outcome.matched, test.matched);

    const std::vector<double> b = right_hand_side(late);
    std::vector<double> x = b;
    solver.solve_refined(late, x).value();
    EXPECT_LT(backward_error(late, b, x), 1e-13);
  }
}

/// K·x, for K stored by its lower triangle.
std::vector<double> product(const CscMatrix& matrix, std::span<const double> x) {
  std::vector<double> result(x.size(), 0.0);
  matrix.for_each_entry([&](Index i, Index j, double value) {
    result[i] += value * x[j];
    if (i != j) result[j] += value * x[i];
  });
  return result;
}

/// The backward errors of the solutions of K·x = K·x₀ for a known x₀, and of K·x = b for a random
/// b, unrefined and refined. A random b alone is blind where a solution is huge: the error is then
/// small for any factor.
struct SolveErrors {
  double known_plain = 0.0;
  double known_refined = 0.0;
  double random_refined = 0.0;
};

SolveErrors solve_errors(LdltSolver& solver, const CscMatrix& matrix) {
  const std::vector<double> known = product(matrix, Random(6).vector(matrix.n()));
  const std::vector<double> random = right_hand_side(matrix);
  SolveErrors errors;
  std::vector<double> x = known;
  solver.solve(x).value();
  errors.known_plain = backward_error(matrix, known, x);
  x = known;
  solver.solve_refined(matrix, x).value();
  errors.known_refined = backward_error(matrix, known, x);
  x = random;
  solver.solve_refined(matrix, x).value();
  errors.random_refined = backward_error(matrix, random, x);
  return errors;
}

/// The sample's pattern with new values for its tiny barrier entries.
CscMatrix with_tiny_entries(const CscMatrix& matrix, const std::function<double()>& next) {
  MatrixBuilder builder;
  matrix.for_each_entry([&](Index i, Index j, double value) {
    const bool tiny = i == j && value > 0.0 && value < 1e-9;
    builder.add(i, j, tiny ? next() : value);
  });
  return builder.build(matrix.n());
}

TEST(LdltSolver, FactorsEveryStepOfAnInteriorPointAsAFreshSolverWould) {
  // The barrier entries of an interior point turn tiny late in the solve, and back when its
  // restoration or a new start moves the iterate. One solver meets them all; at every step it
  // must give the inertia, the accuracy and about the factor of a solver that meets these values
  // first.
  struct Step {
    const char* name;
    std::function<double(Random&)> barrier;
  };
  const Step calm{"calm", [](Random& random) { return random.power_of_ten(3); }};
  const Step steps[] = {
      calm,
      {"1e-12", [](Random&) { return 1e-12; }},
      {"1e-14", [](Random&) { return 1e-14; }},
      calm,
      {"near zero", [](Random& random) { return 1e-13 * random.uniform(0.0, 1.0); }},
      calm,
      {"1e-12", [](Random&) { return 1e-12; }},
  };
  for (const Sample& sample : {late_saddle_kkt(1200, 600, 0.9), late_rows_kkt(1000, 400, 6),
                               late_saddle_kkt(2000, 500, 0.95, 0.0, 4)}) {
    SCOPED_TRACE(sample.name);
    Random random(11);
    LdltSolver one;
    for (const Step& step : steps) {
      SCOPED_TRACE(step.name);
      const CscMatrix matrix =
          with_tiny_entries(sample.matrix, [&] { return step.barrier(random); });
      LdltSolver fresh;
      ASSERT_EQ(to_string(fresh.factor(matrix, sample.inertia)), "Success");
      EXPECT_EQ(to_string(one.factor(matrix, sample.inertia)), "Success");
      const FactorSummary ours = one.factor_summary().value();
      const FactorSummary theirs = fresh.factor_summary().value();
      EXPECT_EQ(ours.forced_pivots, 0u);
      EXPECT_LE(ours.factor_nnz, 3 * theirs.factor_nnz / 2);

      const SolveErrors got = solve_errors(one, matrix);
      const SolveErrors fresh_errors = solve_errors(fresh, matrix);
      EXPECT_LE(got.known_plain, std::max(1e-14, 10 * fresh_errors.known_plain));
      EXPECT_LT(got.known_refined, 1e-14);
      EXPECT_LT(got.random_refined, 1e-14);
    }
  }
}

TEST(LdltSolver, AnalysesAgainWhenTheWeakRowsMoveFarFromThoseItWasAnalysedFor) {
  // The analysis pairs columns by a matching of the values that it meets first. Calm ones pair
  // none of the barrier entries that turn tiny later, which then wait for their rows in numbers,
  // and tiny ones pair them all, which calm ones do not need. At each step one solver must count,
  // solve and fill as a solver that meets these values first, to the last bit of its factor. The
  // calm values come back as they were, since which pairs a matching of calm values finds
  // affordable depends on the values. Where tiny values make too many pairs, the plain order that
  // they take is a new solver's too. Half of them tiny, the values are far from those of the
  // matching kept from tiny ones.
  for (const Sample& sample :
       {late_saddle_kkt(3000, 1500, 0.9, 0.0, 9, 3), late_rows_kkt(1500, 600, 6)}) {
    SCOPED_TRACE(sample.name);
    Random random(12);
    std::vector<double> calm_values(sample.matrix.n());
    for (double& value : calm_values) value = random.power_of_ten(3);
    std::size_t next_calm = 0;
    const auto calm = [&] { return calm_values[next_calm++ % calm_values.size()]; };
    const auto near_zero = [&] { return 1e-13 * random.uniform(0.0, 1.0); };
    const auto half_tiny = [&] { return next_calm % 2 == 0 ? calm() : (++next_calm, 1e-12); };
    const std::pair<const char*, std::function<double()>> steps[] = {
        {"calm", calm},           {"1e-12", [] { return 1e-12; }},
        {"calm", calm},           {"near zero", near_zero},
        {"calm", calm},           {"1e-12", [] { return 1e-12; }},
        {"half tiny", half_tiny}, {"1e-12", [] { return 1e-12; }}};
    const LdltSettings settings{.follow_weak_rows = true};
    LdltSolver one(settings);
    for (const auto& [name, barrier] : steps) {
      SCOPED_TRACE(name);
      next_calm = 0;
      const CscMatrix matrix = with_tiny_entries(sample.matrix, barrier);
      LdltSolver fresh(settings);
      const std::string theirs_status = to_string(fresh.factor(matrix));
      EXPECT_EQ(to_string(one.factor(matrix)), theirs_status);
      EXPECT_EQ(one.inertia(), sample.inertia);
      EXPECT_EQ(fresh.inertia(), sample.inertia);
      const FactorSummary ours = one.factor_summary().value();
      const FactorSummary theirs = fresh.factor_summary().value();
      EXPECT_EQ(ours.root_forced_pivots + ours.forced_pivots, 0u);
      EXPECT_EQ(ours.compressed, theirs.compressed);
      const FactorTriplets mine = one.export_factor(true).value();
      const FactorTriplets new_one = fresh.export_factor(true).value();
      EXPECT_EQ(mine.perm, new_one.perm);
      EXPECT_EQ(mine.rows, new_one.rows);
      EXPECT_EQ(mine.cols, new_one.cols);
      EXPECT_EQ(mine.values, new_one.values) << "the same factor, to the last bit";
      EXPECT_LE(ours.factor_nnz, 3 * theirs.factor_nnz / 2);
      EXPECT_LE(ours.total_delayed, 2 * theirs.total_delayed + 16);
      const double error = solve_errors(one, matrix).known_plain;
      EXPECT_LE(error, std::max(1e-14, 10 * solve_errors(fresh, matrix).known_plain));
    }
  }
}

/// [D, Jᵀ; J, −W] late in a small interior point: J of full row rank through a unit entry of each
/// row in a column of its own, most of D tiny and the rest near 1, and W zero or a tiny
/// regularization. Its inertia is (n, m, 0) whatever the values. n is `smallest` or up to
/// `spread` more.
Sample small_late_kkt(unsigned seed, Index smallest = 40, Index spread = 60) {
  Random random(seed);
  const Index n = smallest + random.below(spread);
  const Index m = 5 + random.below(n / 2 - 5);
  const double tiny_share = random.uniform(0.3, 0.9);
  const double w = random.below(2) == 0 ? 0.0 : 1e-8;
  std::vector<Index> columns(n);
  std::iota(columns.begin(), columns.end(), 0);
  for (Index j = n - 1; j > 0; --j) std::swap(columns[j], columns[random.below(j + 1)]);
  MatrixBuilder builder;
  for (Index j = 0; j < n; ++j) {
    const bool tiny = random.uniform(0.0, 1.0) < tiny_share;
    builder.add(j, j, tiny ? std::pow(10.0, -random.uniform(9.0, 11.0)) : random.power_of_ten(1));
  }
  for (Index i = 0; i < m; ++i) {
    builder.add(n + i, columns[i], random.uniform(0.5, 1.5));
    for (int k = 0; k < 3; ++k) builder.add(n + i, random.below(n), random.uniform(0.0, 1.0));
    builder.add(n + i, n + i, -w);
  }
  return {"small late KKT " + std::to_string(seed), builder.build(n + m), {n, m, 0}};
}

TEST(LdltSolver, CountsTheInertiaOfSmallLateMatrices) {
  // Tiny barrier entries delayed to the root of a small matrix are eliminated there beside pivots
  // that the tolerance admits with much growth, which can miscount; the matching pairs them.
  for (unsigned seed = 0; seed < 300; ++seed) {
    const Sample sample = small_late_kkt(seed);
    SCOPED_TRACE(sample.name);
    LdltSolver solver;
    EXPECT_EQ(to_string(solver.factor(sample.matrix, sample.inertia)), "Success");
    const std::vector<double> b = product(sample.matrix, Random(6).vector(sample.matrix.n()));
    std::vector<double> x = b;
    solver.solve_refined(sample.matrix, x).value();
    EXPECT_LT(backward_error(sample.matrix, b, x), 1e-14);
  }
}

TEST(LdltSolver, CountsTheInertiaOfLateMatricesPastTheSmallOnes) {
  // From 128 rows on, fewer weak rows than half leave the choice to equilibration. Beside the
  // tiny barrier entries delayed to the last fronts, a few pivots that pass the relative test are
  // no larger than the rounding of their updates, and one in some hundred matrices miscounts.
  // There the matching is tried; where such pivots stay, the summary says so.
  std::vector<unsigned> seeds(300);
  std::iota(seeds.begin(), seeds.end(), 0u);
  const unsigned miscounted[] = {538, 1096, 1468, 1683, 3320, 3709, 4344};
  seeds.insert(seeds.end(), std::begin(miscounted), std::end(miscounted));
  std::size_t in_doubt = 0;
  for (const unsigned seed : seeds) {
    const Sample sample = small_late_kkt(seed, 100, 160);
    SCOPED_TRACE(sample.name);
    LdltSolver solver({.retry_doubtful_pivots = true});
    solver.factor(sample.matrix);
    const FactorSummary summary = solver.factor_summary().value();
    const bool doubtful =
        summary.doubtful_pivots + summary.root_forced_pivots + summary.forced_pivots > 0;
    in_doubt += doubtful ? 1 : 0;
    if (!doubtful) {
      EXPECT_EQ(summary.inertia, sample.inertia);
    }
    // Whichever factor the retry left, it is the one that solves.
    const std::vector<double> x0 = Random(6).vector(sample.matrix.n());
    const std::vector<double> b = product(sample.matrix, x0);
    std::vector<double> x = b;
    solver.solve_refined(sample.matrix, x).value();
    EXPECT_LT(backward_error(sample.matrix, b, x), 1e-10);
  }
  EXPECT_LE(in_doubt, seeds.size() / 100);
}

/// A hub of 40 spokes whose pivot, once the spokes are eliminated, is no larger than the rounding
/// of their updates: each spoke is a lone column, which needs no front of its own.
Sample hub_within_rounding() {
  constexpr Index kSpokes = 40;
  MatrixBuilder builder;
  builder.add(0, 0, kSpokes + 8e-14);
  for (Index j = 1; j <= kSpokes; ++j) {
    builder.add(j, j, 1.0);
    builder.add(j, 0, 1.0);
  }
  return {"hub within rounding", builder.build(kSpokes + 1), {kSpokes + 1, 0, 0}};
}

TEST(Drivers, CountsWithoutColumnsAsTheFactorThatKeepsThem) {
  // A factorization that keeps only its counts finds the inertia and the pivots in doubt front by
  // front, as the fronts are made, and so does the whole factor on one thread; from its columns,
  // the whole factor counts them afterwards.
  std::vector<Sample> samples = {hub_within_rounding(), late_control_kkt({7, 6, 5}),
                                 late_chain_kkt(300), late_star_kkt(300, 60)};
  for (const unsigned seed : {538u, 1096u, 1468u, 3709u}) {
    samples.push_back(small_late_kkt(seed, 100, 160));
  }
  std::size_t doubtful = 0;
  std::size_t delayed = 0;
  for (const Sample& sample : samples) {
    for (const bool parallel : {false, true}) {
      for (const ScalingStrategy scaling :
           {ScalingStrategy::InfNorm, ScalingStrategy::Mc64Symmetric}) {
        SCOPED_TRACE(sample.name + (parallel ? ", parallel " : ", serial ") +
                     std::to_string(static_cast<int>(scaling)));
        const LdltSettings settings{
            .retry_doubtful_pivots = true, .parallel = parallel, .min_par_flops = 0};
        const FactorPlan plan(
            symbolic_factorize_with_method(sample.matrix, {}, OrderingMethod::Auto).value(),
            settings);
        Drivers drivers(settings);
        NumericFactor whole;
        drivers.multifrontal(sample.matrix, plan, {scaling}, whole).value();
        NumericFactor counted;
        const PivotDoubt counted_doubt =
            drivers.count_pivots(sample.matrix, plan, {scaling}, counted).value();
        EXPECT_EQ(counted_doubt, whole.pivots_within_rounding());
        EXPECT_EQ(whole.doubtful_pivots(), counted_doubt);
        EXPECT_EQ(counted.statistics.inertia, whole.statistics.inertia);
        EXPECT_EQ(counted.statistics.factor_nnz, whole.statistics.factor_nnz);
        EXPECT_EQ(counted.statistics.total_delayed, whole.statistics.total_delayed);
        doubtful += counted_doubt.within_rounding;
        delayed += counted.statistics.total_delayed;
      }
    }
  }
  EXPECT_GT(doubtful, 0u);
  EXPECT_GT(delayed, 0u);
}

TEST(Drivers, CountsOnPastTheBudgetOfATrialAsEquilibrationCountsAlone) {
  // Equilibration on trial outgrows its budget near the end of these late grids, and goes on for
  // its counts alone: it still fails, as a trial over its budget does, but with the inertia and the
  // pivots in doubt that equilibration counts without a budget.
  for (const Index side : {14, 16}) {
    const Sample sample = late_control_kkt({side, side, side});
    SCOPED_TRACE(sample.name);
    const LdltSettings settings{.retry_doubtful_pivots = true, .parallel = false};
    const FactorPlan plan(
        symbolic_factorize_with_method(sample.matrix, {}, OrderingMethod::Auto).value(), settings);
    Drivers drivers(settings);
    NumericFactor trial;
    const Result<void> stopped = drivers.multifrontal(sample.matrix, plan, {}, trial);
    ASSERT_TRUE(trial.scaling_outcome.on_trial);
    ASSERT_FALSE(stopped);
    EXPECT_TRUE(std::holds_alternative<DelayBudgetExceeded>(stopped.error()));
    ASSERT_TRUE(trial.counts_only);
    NumericFactor counted;
    const PivotDoubt doubt =
        drivers.count_pivots(sample.matrix, plan, {ScalingStrategy::InfNorm}, counted).value();
    EXPECT_EQ(trial.doubtful, doubt);
    EXPECT_EQ(trial.statistics.inertia, counted.statistics.inertia);
    EXPECT_EQ(trial.statistics.total_delayed, counted.statistics.total_delayed);
    EXPECT_EQ(trial.statistics.root_forced, counted.statistics.root_forced);
  }
}

TEST(LdltSolver, HoldsInDoubtTheCountsThatItGetsWrong) {
  // Exactly singular matrices L·D·Lᵀ with integer L, whose zero eigenvalues come out as rounding
  // with a sign, and late KKT matrices whose last pivots inherit the errors of the entries that
  // they were formed from, which their own updates do not show. Where no pivot is in doubt, the
  // count must be right.
  std::vector<std::pair<Sample, std::size_t>> cases = {
      {{"singular of order 6",
        from_lower_rows(
            {{0}, {0, -2}, {2, 0, 0}, {0, -4, 0, -8}, {2, -2, 2, -4, 0}, {2, 0, 0, 0, 0, -2}}),
        {}},
       3},
      {{"integer L of order 7",
        from_lower_rows({{1},
                         {2, 3},
                         {2, 4, 6},
                         {0, 2, 4, -4},
                         {0, 0, 0, 4, -2},
                         {0, 0, 2, 4, 0, 2},
                         {-1, -2, 0, 4, 0, 2, 1}}),
        {}},
       3},
      {{"integer L of order 6, with an empty row",
        from_lower_rows(
            {{3}, {0, 0}, {-2, 0, 1}, {5, 0, -2, 3}, {0, 0, 0, 0, 1}, {-3, 0, 1, -1, 0, 2}}),
        {}},
       1},
      {{"integer L of order 10",
        from_lower_rows({{-2},
                         {0, -8},
                         {0, 1, -6},
                         {0, 0, 2, -1},
                         {0, -6, 2, 0, -6},
                         {0, 1, -1, 0, 2, -1},
                         {0, 0, 2, 0, 0, 0, -2},
                         {0, 0, 0, 0, 0, 0, 2, 3},
                         {0, 0, 0, 0, 0, 0, 0, 0, 0},
                         {0, 2, 1, 0, 0, 1, 4, 2, 0, 10}}),
        {}},
       5}};
  for (const unsigned seed : {503u, 2544u, 4391u}) {
    Sample sample = small_late_kkt(seed, 100, 160);
    const std::size_t negative = sample.inertia.negative;
    cases.emplace_back(std::move(sample), negative);
  }
  for (const auto& [sample, negative] : cases) {
    SCOPED_TRACE(sample.name);
    LdltSolver solver({.retry_doubtful_pivots = true});
    solver.factor(sample.matrix);
    const FactorSummary summary = solver.factor_summary().value();
    if (summary.doubtful_pivots + summary.forced_pivots + summary.root_forced_pivots == 0) {
      EXPECT_EQ(summary.inertia.negative, negative);
    }
  }
}

TEST(LdltSolver, LeavesOutOfDoubtTheCountsThatTwoPivotOrdersShare) {
  // Late grids keep a few pivots that cancel most of their sums, but the other scaling, the
  // matching after equilibration or equilibration after the matching, counts as they do.
  for (const Index side : {10, 12, 14}) {
    const Sample sample = late_control_kkt({side, side, side});
    SCOPED_TRACE(sample.name);
    LdltSolver solver({.retry_doubtful_pivots = true});
    solver.factor(sample.matrix);
    const FactorSummary summary = solver.factor_summary().value();
    EXPECT_EQ(summary.inertia, sample.inertia);
    EXPECT_EQ(summary.doubtful_pivots, 0u);
  }
}

TEST(LdltSolver, GivesTheSameValuesTheSameDoubtWhateverItSawBefore) {
  // Where the first factor holds pivots in doubt, the matching's retry judges them; once it has
  // judged some values, the same values again, or other values of the pattern, must come out as
  // on a new solver, whether the retry confirmed the count, was kept or left them in doubt.
  std::vector<Sample> samples = {hub_within_rounding(), late_control_kkt({7, 6, 5}),
                                 small_late_kkt(1139)};
  for (const unsigned seed : {401u, 538u, 991u, 1096u, 1468u, 1683u, 3709u}) {
    samples.push_back(small_late_kkt(seed, 100, 160));
  }
  const auto doubt = [](const LdltSolver& solver) {
    const FactorSummary summary = solver.factor_summary().value();
    return std::pair(summary.inertia, summary.doubtful_pivots);
  };
  const LdltSettings settings{.retry_doubtful_pivots = true};
  std::size_t doubtful = 0;
  for (const Sample& sample : samples) {
    SCOPED_TRACE(sample.name);
    LdltSolver fresh(settings);
    fresh.factor(sample.matrix);
    const auto alone = doubt(fresh);
    doubtful += alone.second;
    LdltSolver solver(settings);
    for (int call = 0; call < 3; ++call) {
      solver.factor(sample.matrix);
      EXPECT_EQ(doubt(solver), alone) << "call " << call;
    }
    // Other values of the pattern in between, which a retry may have judged too.
    CscMatrix other = sample.matrix;
    for (double& value : other.values()) value *= 1.0 + 1e-3 * (value > 0.0 ? 1.0 : -1.0);
    LdltSolver seen(settings);
    seen.factor(other);
    seen.factor(sample.matrix);
    EXPECT_EQ(doubt(seen), alone) << "after other values";
  }
  EXPECT_GT(doubtful, 0u);
}

TEST(LdltSolver, GivesTheDoubtOfANewSolverAfterCalmerValues) {
  // A restart or a restoration returns an interior point to calm values, which the analysis and
  // the scaling may then be chosen for; late values that follow must come out as on a new solver.
  struct Case {
    unsigned seed;
    Index smallest, spread;
  };
  const Case cases[] = {{1925, 160, 240}, {3740, 160, 240}, {9604, 160, 240}, {10812, 100, 160}};
  const LdltSettings settings{.retry_doubtful_pivots = true};
  const auto doubt = [](const LdltSolver& solver) {
    const FactorSummary summary = solver.factor_summary().value();
    return std::pair(summary.inertia, summary.doubtful_pivots);
  };
  for (const auto& [seed, smallest, spread] : cases) {
    const Sample sample = small_late_kkt(seed, smallest, spread);
    SCOPED_TRACE(sample.name);
    LdltSolver fresh(settings);
    fresh.factor(sample.matrix);
    CscMatrix calm = sample.matrix;
    const std::span<const Index> starts = calm.col_ptr();
    for (Index j = 0; j < calm.n(); ++j) {
      for (Index p = starts[j]; p < starts[j + 1]; ++p) {
        double& value = calm.values()[p];
        if (calm.row_idx()[p] == j && value > 0.0) value = std::max(value, 1.0);
      }
    }
    LdltSolver seen(settings);
    seen.factor(calm);
    for (int call = 0; call < 2; ++call) {
      seen.factor(sample.matrix);
      EXPECT_EQ(doubt(seen), doubt(fresh)) << "call " << call;
    }
  }
}

/// A late KKT matrix whose first fifth of rows are near copies of the next fifth.
Sample late_kkt_with_close_rows(unsigned seed) {
  Random random(seed);
  const Index n = 150 + random.below(200);
  const Index m = 5 + random.below(n / 2 - 5);
  const double tiny_share = random.uniform(0.2, 1.0);
  const double tiny = random.uniform(8.0, 14.0);
  const double w = std::array{0.0, 1e-8, 1e-12}[random.below(3)];
  const Index per_row = 2 + random.below(6);
  std::vector<Index> columns(n);
  std::iota(columns.begin(), columns.end(), 0);
  for (Index j = n - 1; j > 0; --j) std::swap(columns[j], columns[random.below(j + 1)]);
  MatrixBuilder builder;
  for (Index j = 0; j < n; ++j) {
    const bool small = random.uniform(0.0, 1.0) < tiny_share;
    builder.add(
        j, j, small ? std::pow(10.0, -(tiny + random.uniform(0.0, 2.0))) : random.power_of_ten(3));
  }
  std::vector<std::vector<std::pair<Index, double>>> rows(m);
  for (Index i = 0; i < m; ++i) {
    rows[i].emplace_back(columns[i], random.uniform(0.5, 1.5));
    for (Index k = 0; k < per_row; ++k) {
      rows[i].emplace_back(random.below(n), random.uniform(-1.0, 1.0));
    }
  }
  const Index close = m / 5;
  for (Index i = 0; i < close; ++i) {
    rows[i] = rows[close + i];
    for (auto& entry : rows[i]) entry.second += 1e-7 * random.uniform(-1.0, 1.0);
  }
  for (Index i = 0; i < m; ++i) {
    for (const auto& [j, value] : rows[i]) builder.add(n + i, j, value);
    builder.add(n + i, n + i, -w);
  }
  return {"late KKT with close rows " + std::to_string(seed), builder.build(n + m), {n, m, 0}};
}

TEST(LdltSolver, HoldsInDoubtACountOfEquilibrationThatTheMatchingContradicts) {
  // The matching counts right with a pivot in doubt; equilibration counts a zero for a negative
  // pivot, and none of its pivots is suspect. In the last two, both orders miscount alike, each
  // with suspect pivots, and the pivots of their roots lost all their digits to the cancellation
  // of the close rows: their determinants lie far apart. A pivot that a root took below the
  // threshold is no doubt of its own where another order counts alike, so the count is held to
  // the doubtful pivots alone, as the C interface holds it.
  for (const unsigned seed : {260u, 2936u, 4110u, 5602u, 86u, 4533u}) {
    const Sample sample = late_kkt_with_close_rows(seed);
    SCOPED_TRACE(sample.name);
    LdltSolver solver({.retry_doubtful_pivots = true});
    solver.factor(sample.matrix);
    const FactorSummary summary = solver.factor_summary().value();
    if (summary.doubtful_pivots + summary.forced_pivots == 0) {
      EXPECT_EQ(summary.inertia, sample.inertia);
    }
  }
}

TEST(LdltSolver, ChoosesTheScalingAnewWhenEquilibrationDelaysMuch) {
  // An arrow beside one huge entry, which spreads the matching's factors too far for the first
  // values. Once the spokes' entries are tiny, each of them waits for the hub under equilibration.
  constexpr Index kSpokes = 1000;
  const auto arrow = [](double spoke) {
    MatrixBuilder builder;
    builder.add(0, 0, 1.0);
    for (Index j = 1; j < kSpokes; ++j) {
      builder.add(j, j, spoke);
      builder.add(j, 0, 0.5);
    }
    builder.add(kSpokes, kSpokes, 1e40);
    return builder.build(kSpokes + 1);
  };
  LdltSolver solver;
  ASSERT_EQ(to_string(solver.factor(arrow(1.0))), "Success");
  ASSERT_EQ(solver.factor_summary()->scaling_outcome.fallback,
            ScalingOutcome::Fallback::UnusableFactors);
  const CscMatrix late = arrow(1e-12);
  const Inertia inertia{kSpokes, 1, 0};
  LdltSolver equilibrated({.scaling = ScalingStrategy::InfNorm});
  equilibrated.factor(late);
  EXPECT_GT(equilibrated.factor_summary()->total_delayed, kSpokes / 2);
  // The spokes' delays grow the factor far beyond its plan, so these values take the matching at
  // once, and so do the next.
  for (int call = 0; call < 2; ++call) {
    EXPECT_EQ(to_string(solver.factor(late, inertia)), "Success");
    EXPECT_LT(solver.factor_summary()->total_delayed, kSpokes / 20);
  }
}

TEST(LdltSolver, TakesTheSameScalingForTheSameValuesAtEveryCall) {
  // Too few weak diagonals for `Auto` to consider the matching, yet equilibration delays most
  // columns, which makes the solver choose again with fewer weak diagonals: the first call must
  // end where the next ones do. In the first case equilibration's factor holds pivots in doubt or
  // forced and the matching's none, so the status too would change from the first call to the next.
  const Sample cases[] = {late_rows_kkt(1500, 600, 6, 2, 0.5), late_rows_kkt(1000, 400, 6, 1, 0.5)};
  const LdltSettings settings{.follow_weak_rows = true, .retry_doubtful_pivots = true};
  const auto status = [](const LdltSolver& solver) {
    const FactorSummary summary = solver.factor_summary().value();
    return std::tuple(summary.inertia, summary.doubtful_pivots + summary.forced_pivots,
                      summary.scaling_outcome.matched);
  };
  for (const Sample& sample : cases) {
    SCOPED_TRACE(sample.name);
    LdltSolver fresh(settings);
    fresh.factor(sample.matrix);
    const auto alone = status(fresh);
    if (std::get<1>(alone) == 0) {
      EXPECT_EQ(std::get<0>(alone), sample.inertia);
    }
    LdltSolver solver(settings);
    for (int call = 0; call < 3; ++call) {
      solver.factor(sample.matrix);
      EXPECT_EQ(status(solver), alone) << "call " << call;
    }
  }
}

TEST(LdltSolver, KeepsAnAccurateEquilibrationForSolvesWithoutRefinement) {
  // Under equilibration the tiny barrier entries delay half of the columns of these rows, and the
  // solves keep most of the digits. The matching, which such delays call for, scales up a tiny
  // entry that it pairs with itself and takes it before the rows beside it, whose solves then lose
  // digits that only refinement wins back.
  const Sample rows = late_rows_kkt(3000, 1200, 6, 66, 0.5);
  LdltSolver solver({.unrefined_solves = true});
  for (int call = 0; call < 3; ++call) {
    SCOPED_TRACE(call);
    EXPECT_EQ(to_string(solver.factor(rows.matrix, rows.inertia)), "Success");
    const std::vector<double> x0 = right_hand_side(rows.matrix);
    std::vector<double> b(x0.size());
    rows.matrix.sym_matvec(x0, b);
    std::vector<double> x = b;
    solver.solve(x).value();
    EXPECT_LT(backward_error(rows.matrix, b, x), 1e-8);
  }
}

TEST(LdltSolver, TakesTheMatchingWhenDelaysGrowTheFactorFarBeyondThePlan) {
  // Strong rows of their own keep the share of weak diagonals below the line, so that `Auto`
  // equilibrates, and the tiny barrier entries then delay until the factor is several times what
  // the analysis planned. The matching pairs them off at the planned size.
  const Sample rows = late_rows_kkt(2000, 800, 6);
  const Index n = rows.matrix.n();
  MatrixBuilder builder;
  rows.matrix.for_each_entry([&](Index i, Index j, double value) { builder.add(i, j, value); });
  for (Index k = n; k <= 2 * n; ++k) builder.add(k, k, 1.0);
  const CscMatrix padded = builder.build(2 * n + 1);
  const Inertia inertia{rows.inertia.positive + n + 1, rows.inertia.negative, 0};

  LdltSolver matched({.scaling = ScalingStrategy::Mc64Symmetric});
  ASSERT_EQ(to_string(matched.factor(padded, inertia)), "Success");
  ASSERT_EQ(matched.factor_summary()->total_delayed, 0u);
  const std::size_t planned = matched.factor_summary()->factor_nnz;
  LdltSolver equilibrated({.scaling = ScalingStrategy::InfNorm});
  equilibrated.factor(padded);
  ASSERT_GT(equilibrated.factor_summary()->factor_nnz, 4 * planned);

  for (const double unit : {1.0, 1e-4, 1e3}) {
    SCOPED_TRACE(unit);
    const CscMatrix matrix = times(padded, unit);
    LdltSolver solver;
    for (int call = 0; call < 2; ++call) {
      EXPECT_EQ(to_string(solver.factor(matrix, inertia)), "Success");
      const FactorSummary summary = solver.factor_summary().value();
      EXPECT_TRUE(summary.scaling_outcome.matched);
      EXPECT_LT(summary.factor_nnz, 2 * planned);

      const std::vector<double> b = right_hand_side(matrix);
      std::vector<double> x = b;
      solver.solve_refined(matrix, x).value();
      EXPECT_LT(backward_error(matrix, b, x), 1e-13);
    }
  }
}

/// b = K·x0 for an x0 of entries of several sizes and both signs.
std::vector<double> product_with_known_solution(const CscMatrix& matrix, std::vector<double>& x0) {
  x0.resize(matrix.n());
  for (Index j = 0; j < matrix.n(); ++j) x0[j] = (j % 2 == 0 ? 1.0 : -2.0) * (1.0 + j % 7);
  std::vector<double> b(matrix.n(), 0.0);
  matrix.sym_matvec(x0.data(), b.data(), [](Index, double product) { return product; });
  return b;
}

TEST(LdltSolver, DecidesOnTheMatchingBeforeTheDelaysOfEveryTinyBarrierEntry) {
  // Where every barrier entry is tiny, equilibration delays them front after front; the first
  // factorization gives way to the matching long before it finishes, and so the first call of a
  // handle factors as the matching does. Where the delays wait for dense rows that every
  // variable meets, equilibration finishes, and is exact without refinement.
  struct Case {
    Sample sample;
    bool matched;
    double unrefined_error;
  };
  for (const Case& c : {Case{late_saddle_kkt(1500, 750, 1.0), true, 1e-1},
                        Case{late_star_kkt(400, 100), false, 1e-9}}) {
    SCOPED_TRACE(c.sample.name);
    for (const double unit : {1.0, 0x1p-20, 1e3}) {
      SCOPED_TRACE(unit);
      const CscMatrix matrix = times(c.sample.matrix, unit);
      std::vector<double> x0;
      const std::vector<double> b = product_with_known_solution(matrix, x0);
      LdltSolver solver;
      EXPECT_EQ(to_string(solver.factor(matrix, c.sample.inertia)), "Success");
      const FactorSummary summary = solver.factor_summary().value();
      EXPECT_EQ(summary.scaling_outcome.matched, c.matched);
      EXPECT_EQ(summary.forced_pivots + summary.root_forced_pivots, 0u);
      if (c.matched) {
        LdltSolver matching({.scaling = ScalingStrategy::Mc64Symmetric});
        matching.factor(matrix);
        EXPECT_EQ(summary.factor_nnz, matching.factor_summary()->factor_nnz);
      }
      std::vector<double> x = b;
      solver.solve(x).value();
      EXPECT_LT(backward_error(matrix, b, x), c.unrefined_error);
      x = b;
      solver.solve_refined(matrix, x).value();
      EXPECT_LT(backward_error(matrix, b, x), 1e-14);
    }
  }
}

/// The entries of L that the fronts of the traced lines computed.
std::size_t traced_entries(const std::string& trace) {
  std::size_t entries = 0;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    std::size_t nrow = 0;
    std::size_t nelim = 0;
    if (std::sscanf(line.c_str(), "[sn-trace] sn=%*u nrow=%zu", &nrow) != 1) continue;
    const std::size_t at = line.find(" nelim=");
    if (at == std::string::npos || std::sscanf(line.c_str() + at, " nelim=%zu", &nelim) != 1) {
      continue;
    }
    entries += (nrow - nelim) * nelim + nelim * (nelim + 1) / 2;
  }
  return entries;
}

TEST(LdltSolver, PaysForNoEquilibratedFactorAtTheFirstCallOnEveryTinyBarrierEntry) {
  // Under equilibration these delays make a factor five times the matching's: a first call that
  // computed it, or much of it, before it took the matching would compute more than twice the
  // entries that it keeps.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const ScopedEnvironment trace("ORVEX_TRACE_SUPERNODE", "yes");
  const auto factor_and_exit = [] {
    const Sample saddle = late_saddle_kkt(3000, 1500, 1.0);
    LdltSolver solver({.parallel = false});
    ::testing::internal::CaptureStderr();
    const std::string status = to_string(solver.factor(saddle.matrix, saddle.inertia));
    const std::size_t computed = traced_entries(::testing::internal::GetCapturedStderr());
    const std::size_t kept = solver.factor_summary()->factor_nnz;
    std::fprintf(stderr, "%s, %s entries\n", status.c_str(), computed <= 2 * kept ? "few" : "many");
    std::exit(0);
  };
  EXPECT_EXIT(factor_and_exit(), ::testing::ExitedWithCode(0), "Success, few entries");
}

/// The entries of L that a solver computes at its first call on the matrix, by the trace.
std::size_t first_call_entries(const CscMatrix& matrix, LdltSettings settings, bool& matched) {
  LdltSolver solver(settings);
  ::testing::internal::CaptureStderr();
  solver.factor(matrix);
  const std::size_t entries = traced_entries(::testing::internal::GetCapturedStderr());
  matched = solver.factor_summary()->scaling_outcome.matched;
  return entries;
}

TEST(LdltSolver, CountsEquilibrationOnceWhereItsTrialStopsNearItsEnd) {
  // Equilibrated, these late grids delay their tiny barrier entries to the last fronts, and the
  // trial outgrows its budget there; the matching factors them, and its pivots in doubt ask for
  // equilibration's count. The trial, so near its end, counts on and is that count: the first call
  // computes no more than equilibration's factor and the matching's, and the two orders, whose
  // counts and determinants agree, leave no pivot in doubt.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const ScopedEnvironment trace("ORVEX_TRACE_SUPERNODE", "yes");
  const auto factor_and_exit = [](const Sample& sample) {
    const LdltSettings settings{.retry_doubtful_pivots = true, .parallel = false};
    bool matched = false;
    const std::size_t first = first_call_entries(sample.matrix, settings, matched);
    bool unused = false;
    LdltSettings equilibrated = settings;
    equilibrated.scaling = ScalingStrategy::InfNorm;
    LdltSettings matching = settings;
    matching.scaling = ScalingStrategy::Mc64Symmetric;
    const std::size_t both = first_call_entries(sample.matrix, equilibrated, unused) +
                             first_call_entries(sample.matrix, matching, unused);
    LdltSolver fresh(settings);
    fresh.factor(sample.matrix);
    const FactorSummary summary = fresh.factor_summary().value();
    std::fprintf(stderr, "%s, %s entries %zu %zu, %zu in doubt\n",
                 matched ? "matched" : "equilibrated", first <= both ? "few" : "many", first, both,
                 summary.doubtful_pivots + summary.root_forced_pivots);
    std::exit(0);
  };
  for (const Index side : {14, 16}) {
    const Sample sample = late_control_kkt({side, side, side});
    SCOPED_TRACE(sample.name);
    EXPECT_EXIT(factor_and_exit(sample), ::testing::ExitedWithCode(0),
                "matched, few entries [0-9]+ [0-9]+, 0 in doubt");
  }
}

/// The delayed columns that the fronts of the traced lines received, counted in every front.
std::size_t traced_delays(const std::string& trace) {
  std::size_t delays = 0;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    std::size_t received = 0;
    const std::size_t at = line.find(" n_del_in=");
    if (line.starts_with("[sn-trace]") && at != std::string::npos &&
        std::sscanf(line.c_str() + at, " n_del_in=%zu", &received) == 1) {
      delays += received;
    }
  }
  return delays;
}

TEST(LdltSolver, GivesUpEquilibrationOnTrialOnceItsDelaysClimbFrontAfterFront) {
  // Equilibrated, the tiny barrier entries of these saddle points fail front after front up the
  // chains of fronts that inherit each other, tested again in every one: the fronts receive several
  // times the order of the matrix in delayed columns, for few entries of L, before the factor
  // outgrows its plan. On trial, equilibration gives way to the matching long before that.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const ScopedEnvironment trace("ORVEX_TRACE_SUPERNODE", "yes");
  const auto factor_and_exit = [](const Sample& sample, double unit) {
    const CscMatrix matrix = times(sample.matrix, unit);
    LdltSolver solver({.parallel = false});
    ::testing::internal::CaptureStderr();
    const std::string status = to_string(solver.factor(matrix, sample.inertia));
    const std::size_t delays = traced_delays(::testing::internal::GetCapturedStderr());
    const bool matched = solver.factor_summary()->scaling_outcome.matched;
    const char* delayed = delays < static_cast<std::size_t>(matrix.n()) ? "few" : "many";
    std::fprintf(stderr, "%s, %s, %s delays\n", status.c_str(),
                 matched ? "matched" : "equilibrated", delayed);
    std::exit(0);
  };
  for (const Sample& sample :
       {late_saddle_kkt(1500, 750, 1.0), late_saddle_kkt(2000, 1000, 1.0, 0.0, 9, 3)}) {
    SCOPED_TRACE(sample.name);
    for (const double unit : {1.0, 1e3}) {
      SCOPED_TRACE(unit);
      EXPECT_EXIT(factor_and_exit(sample, unit), ::testing::ExitedWithCode(0),
                  "Success, matched, few delays");
    }
  }
}

TEST(LdltSolver, GivesUpEquilibrationOnTrialWhereItsFirstFrontsShowTheDelaysCost) {
  // Paired by the matching, every tiny barrier entry that has no row to pair with climbs to the
  // fronts near the root, which hold most of the planned factor: what the delays cost there comes
  // last, once they number half of the order. The first fronts show their cost per planned entry,
  // and the trial gives way at them.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const ScopedEnvironment trace("ORVEX_TRACE_SUPERNODE", "yes");
  const auto factor_and_exit = [](const Sample& sample, double unit) {
    const CscMatrix matrix = times(sample.matrix, unit);
    LdltSolver solver({.symbolic_params = {.compress = true}, .parallel = false});
    ::testing::internal::CaptureStderr();
    const std::string status = to_string(solver.factor(matrix, sample.inertia));
    const std::size_t delays = traced_delays(::testing::internal::GetCapturedStderr());
    const bool matched = solver.factor_summary()->scaling_outcome.matched;
    const char* delayed = 10 * delays < static_cast<std::size_t>(matrix.n()) ? "few" : "many";
    std::fprintf(stderr, "%s, %s, %s delays\n", status.c_str(),
                 matched ? "matched" : "equilibrated", delayed);
    std::exit(0);
  };
  for (const Sample& sample :
       {late_saddle_kkt(1500, 750, 1.0), late_saddle_kkt(2000, 1000, 1.0, 0.0, 9, 3)}) {
    SCOPED_TRACE(sample.name);
    for (const double unit : {1.0, 1e3}) {
      SCOPED_TRACE(unit);
      EXPECT_EXIT(factor_and_exit(sample, unit), ::testing::ExitedWithCode(0),
                  "Success, matched, few delays");
    }
  }
}

TEST(LdltSolver, GivesUpAWatchedEquilibrationWhoseDelaysClimbWithMostOfTheFactorAhead) {
  // Too few weak diagonals for the matching, so these values are equilibrated, and their tiny
  // entries then fail front after front up a chain, nearly all of them in every front, with most of
  // the factor still ahead: the fronts would receive several times the order of the matrix in
  // delayed columns. The matching is taken long before that, and it stays for the same values at
  // the next calls, in any units.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const ScopedEnvironment trace("ORVEX_TRACE_SUPERNODE", "yes");
  const auto factor_and_exit = [](const Sample& sample, double unit) {
    const CscMatrix matrix = times(sample.matrix, unit);
    LdltSolver solver({.parallel = false});
    std::string line;
    for (int call = 0; call < 3; ++call) {
      ::testing::internal::CaptureStderr();
      const std::string status = to_string(solver.factor(matrix, sample.inertia));
      const std::size_t delays = traced_delays(::testing::internal::GetCapturedStderr());
      const bool many = delays >= static_cast<std::size_t>(matrix.n());
      line += status + (many ? " many" : " few") + ", ";
    }
    std::fprintf(stderr, "%s%s\n", line.c_str(),
                 solver.factor_summary()->scaling_outcome.matched ? "matched" : "equilibrated");
    std::exit(0);
  };
  for (const Sample& sample :
       {late_quasi_definite_kkt(4000, 2000), late_quasi_definite_kkt(3000, 1500, 7)}) {
    SCOPED_TRACE(sample.name);
    for (const double unit : {1.0, 1e-4}) {
      SCOPED_TRACE(unit);
      EXPECT_EXIT(factor_and_exit(sample, unit), ::testing::ExitedWithCode(0),
                  "Success few, Success few, Success few, matched");
    }
  }
}

TEST(LdltSolver, GivesUpAWatchedEquilibrationAlikeOnEverySchedule) {
  // Each subtree of fronts judges the climb within it, so fronts on threads in any order stop the
  // factorization where the calling thread alone does, and keep the same factor.
  for (const Sample& sample :
       {late_quasi_definite_kkt(4000, 2000), late_quasi_definite_kkt(3000, 1500, 7)}) {
    SCOPED_TRACE(sample.name);
    LdltSolver serial({.parallel = false});
    ASSERT_EQ(to_string(serial.factor(sample.matrix, sample.inertia)), "Success");
    const FactorSummary alone = *serial.factor_summary();
    for (int run = 0; run < 3; ++run) {
      LdltSolver threads({.min_par_flops = 0});
      ASSERT_EQ(to_string(threads.factor(sample.matrix, sample.inertia)), "Success");
      const FactorSummary summary = *threads.factor_summary();
      EXPECT_TRUE(summary.scaling_outcome.matched);
      EXPECT_EQ(summary.scaling_outcome.matched, alone.scaling_outcome.matched);
      EXPECT_EQ(summary.total_delayed, alone.total_delayed);
      EXPECT_EQ(summary.factor_nnz, alone.factor_nnz);
    }
  }
}

TEST(LdltSolver, GivesEqualSolutionsOnEverySchedule) {
  const std::pair<const char*, const char*> switches[] = {{"ORVEX_INTRAFRONT", "on"},
                                                          {"ORVEX_INTRAFRONT", "off"},
                                                          {"ORVEX_INTRAFRONT_MIN_AREA", "1"},
                                                          {"ORVEX_PACKED_SCHUR", "off"}};
  for (const Sample& sample : {control_kkt({11, 10, 9}), control_kkt({4000}), arrow_kkt(3000, 2),
                               random_kkt(1500, 1000, 3), dense_indefinite(600), star_kkt(200, 210),
                               star_kkt(200, 210, 1e-10), coupled_blocks(60, 40, 20)}) {
    for (const bool use_fma : {false, true}) {
      const PivotSettings pivoting{.pivtol = 0.01, .use_fma = use_fma};
      const auto serial = plain_solution(sample.matrix, {.pivoting = pivoting, .parallel = false});
      for (const auto& [name, value] : switches) {
        const ScopedEnvironment environment(name, value);
        EXPECT_TRUE(plain_solution(sample.matrix, {.pivoting = pivoting, .min_par_flops = 0}) ==
                    serial)
            << sample.name << " with " << name << "=" << value;
      }
    }
  }
}

TEST(LdltSolver, TakesDelayedColumnsIntoTheFrontThatAParentInherits) {
  // Up the chains of a late 3-D grid, each front continues in that of its last child, while lone
  // barrier variables beside it delay their columns into it. Those columns take the places of
  // eliminated pivots, which must give the values of a front gathered anew.
  for (const Sample& sample : {late_control_kkt({9, 9, 9}), late_control_kkt({12, 10, 8}, 7)}) {
    SCOPED_TRACE(sample.name);
    for (const bool use_fma : {false, true}) {
      for (const std::uint64_t min_par_flops : {std::uint64_t{0}, LdltSettings{}.min_par_flops}) {
        const LdltSettings settings{.pivoting = {.use_fma = use_fma},
                                    .min_par_flops = min_par_flops};
        EXPECT_GT(expect_solved(sample, settings).total_delayed, 0u);
        const std::vector<double> joined = plain_solution(sample.matrix, settings);
        const ScopedEnvironment anew("ORVEX_JOIN_DELAYED", "off");
        EXPECT_TRUE(plain_solution(sample.matrix, settings) == joined)
            << "fma " << use_fma << ", min_par_flops " << min_par_flops;
      }
    }
  }
}

TEST(LdltSolver, CountsTheDelayedColumnsThatJoinAnInheritedFront) {
  // The same grids: fronts up the chains continue in their last child's, and the columns that the
  // lone barrier variables beside them delay join them there. Gathered anew, no front has any
  // joined column, and the factor is the same.
  for (const Sample& sample : {late_control_kkt({9, 9, 9}), late_control_kkt({12, 10, 8}, 7)}) {
    SCOPED_TRACE(sample.name);
    const LdltSettings settings;
    const FactorPlan plan(
        symbolic_factorize_with_method(sample.matrix, {}, OrderingMethod::Auto).value(), settings);
    const auto factor = [&] {
      NumericFactor numeric;
      Drivers(settings)
          .multifrontal(sample.matrix, plan, {ScalingStrategy::InfNorm}, numeric)
          .value();
      return numeric.statistics;
    };
    const FactorStatistics joined = factor();
    const ScopedEnvironment anew("ORVEX_JOIN_DELAYED", "off");
    const FactorStatistics gathered = factor();
    EXPECT_GT(joined.joined_delayed, 0u);
    EXPECT_LE(joined.joined_delayed, joined.total_delayed);
    EXPECT_EQ(gathered.joined_delayed, 0u);
    EXPECT_EQ(gathered.total_delayed, joined.total_delayed);
    EXPECT_EQ(gathered.inertia, joined.inertia);
  }
}

/// A KKT matrix [H, Jᵀ; J, −R] of n variables, each tied in H to six others, and n/2 rows, each
/// with an entry of 4 beside one variable of its own and one random entry of at most 1, and
/// `regularized(i)` saying whether row i has R = 1 or 0. Minimum degree takes the rows first.
CscMatrix kkt_with_regularized_rows(Index n, const std::function<bool(Index)>& regularized) {
  Random random(4);
  const Index m = n / 2;
  MatrixBuilder builder;
  for (Index j = 0; j < n; ++j) {
    builder.add(j, j, 1.0);
    for (int k = 0; k < 6; ++k) {
      const Index other = random.below(n);
      if (other != j) builder.add(j, other, random.uniform(-0.05, 0.05));
    }
  }
  for (Index i = 0; i < m; ++i) {
    builder.add(n + i, n + i, regularized(i) ? -1.0 : 0.0);
    builder.add(n + i, 2 * i, 4.0);
    const Index j = random.below(n);
    if (j != 2 * i) builder.add(n + i, j, random.uniform(-1.0, 1.0));
  }
  return builder.build(n + m);
}

TEST(LdltSolver, KeepsThePairsThatLaterValuesNeed) {
  // Each row pairs with its variable of entry 4. At first only some rows are regularized, so
  // their pairs would make pivots of their own; later no row is, and every pair is needed.
  constexpr Index n = 400;
  const CscMatrix first = kkt_with_regularized_rows(n, [](Index i) { return i % 2 == 0; });
  const CscMatrix later = kkt_with_regularized_rows(n, [](Index) { return false; });
  const Inertia inertia{.positive = n, .negative = n / 2};
  for (const bool parallel : {false, true}) {
    SCOPED_TRACE(parallel);
    LdltSettings settings;
    settings.parallel = parallel;
    LdltSolver fresh(settings);
    ASSERT_EQ(to_string(fresh.factor(later, inertia)), "Success");
    LdltSolver solver(settings);
    ASSERT_EQ(to_string(solver.factor(first, inertia)), "Success");
    ASSERT_EQ(to_string(solver.factor(later, inertia)), "Success");
    const FactorSummary summary = solver.factor_summary().value();
    EXPECT_TRUE(summary.symbolic_reused);
    EXPECT_LE(summary.total_delayed, fresh.factor_summary()->total_delayed);
    std::vector<double> x = right_hand_side(later);
    const std::vector<double> b = x;
    solver.solve(x).value();
    EXPECT_LT(backward_error(later, b, x), 1e-13);
  }
}

TEST(LdltSolver, GathersTheBlocksOfManyChildrenAsTheyAreMade) {
  // Rows with slacks are leaves below the dense block of the variables. With a small σ and a
  // strict threshold many leaves delay their row, and the open front grows to take it.
  for (const double sigma : {1.0, 1e-4}) {
    const Sample sample = star_kkt(200, 210, sigma);
    SCOPED_TRACE(sigma);
    const SymbolicFactor symbolic =
        symbolic_factorize_with_method(sample.matrix, {.pivtol = 0.1}, OrderingMethod::Auto)
            .value();
    EXPECT_THAT(plan_gathering(symbolic).of, ::testing::Contains(Gathering::AsMade));
    for (const bool parallel : {false, true}) {
      const LdltSettings settings{
          .pivoting = {.pivtol = 0.1}, .parallel = parallel, .min_par_flops = 0};
      EXPECT_EQ(expect_solved(sample, settings).total_delayed > 0, sigma < 1.0);
    }
  }
}

TEST(LdltSolver, FactorsTheBlocksUnderOneOpenFrontSideBySide) {
  // The rows' front takes the blocks below it as they are made, and the work beneath them is cut
  // into tasks. Lone variables reach the open front delayed, pairs as handed steps or blocks.
  const Sample sample = coupled_blocks(60, 40, 20);
  const SymbolicFactor symbolic =
      symbolic_factorize_with_method(sample.matrix, {}, OrderingMethod::Auto).value();
  const GatheringPlan plan = plan_gathering(symbolic);
  EXPECT_EQ(plan.of.back(), Gathering::AsMade);
  EXPECT_GT(TaskTree(symbolic.supernodes, plan.of, 4).width(), 4u);
  for (const bool use_fma : {false, true}) {
    const LdltSettings settings{.pivoting = {.use_fma = use_fma}, .min_par_flops = 0};
    EXPECT_GT(expect_solved(sample, settings).total_delayed, 0u);
  }
}

TEST(PlanGathering, KeepsTheStackWithinWhatTheChildrenHoldAtAssembly) {
  for (const Sample& sample : {control_kkt({11, 10, 9}), random_kkt(1500, 1000, 3),
                               star_kkt(200, 210), arrow_kkt(3000, 2)}) {
    SCOPED_TRACE(sample.name);
    const SymbolicFactor symbolic =
        symbolic_factorize_with_method(sample.matrix, {}, OrderingMethod::Auto).value();
    // Every block held at once, as a walk that assembles each front from its children holds them.
    std::size_t held = 0;
    std::size_t most = 0;
    for (const Supernode& node : symbolic.supernodes) {
      for (const Index child : Children(symbolic.supernodes, node)) {
        held -= DenseFront::storage(symbolic.supernodes[child].outer_rows());
      }
      if (node.parent != kNone) held += DenseFront::storage(node.outer_rows());
      most = std::max(most, held + DenseFront::storage(node.nrow));
    }
    const std::size_t planned = plan_gathering(symbolic).stack_size;
    EXPECT_LE(planned, most);
    if (sample.name.starts_with("star")) {
      EXPECT_LT(10 * planned, most);
    }
  }
}

#ifdef __linux__
/// The first `count` cores of a set, or all of them if it has fewer.
cpu_set_t first_cores(cpu_set_t cores, int count) {
  for (int core = CPU_SETSIZE - 1; CPU_COUNT(&cores) > count; --core) CPU_CLR(core, &cores);
  return cores;
}

TEST(LdltSolver, GivesEqualSolutionsOnAnyNumberOfCores) {
  // The thread count is fixed once per process, so each count gets a new one that inherits it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto compare_and_exit = [](int cores) {
    bool equal = true;
    for (const Sample& sample : {control_kkt({11, 10, 9}), coupled_blocks(60, 40, 20)}) {
      equal &= plain_solution(sample.matrix, {.min_par_flops = 0}) ==
               plain_solution(sample.matrix, {.parallel = false});
    }
    std::exit(equal && base::available_threads() <= cores ? 0 : 1);
  };
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  for (const int count : {1, 2, 8}) {
    const cpu_set_t some = first_cores(all, count);
    ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
    EXPECT_EXIT(compare_and_exit(count), ::testing::ExitedWithCode(0), "") << count << " cores";
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  }
}
#endif

TEST(LdltSolver, ExportsAFactorOfThePermutedMatrix) {
  constexpr Index kOrder = 40;
  MatrixBuilder builder;
  for (Index i = 0; i < kOrder; ++i) {
    builder.add(i, i, 4.0);
    builder.add(i, (i + 1) % kOrder, -1.0);
  }
  const CscMatrix matrix = builder.build(kOrder);
  LdltSolver solver({.scaling = ScalingStrategy::Identity});
  EXPECT_FALSE(solver.export_factor(true));
  solver.factor(matrix);
  EXPECT_FALSE(solver.export_factor(false).value().values);
  const FactorTriplets l = solver.export_factor(true).value();
  EXPECT_EQ(l.rows.size() + kOrder, solver.factor_summary()->factor_nnz);

  // A·Pᵀ·L⁻ᵀ·e = Pᵀ·L·D·e for the last unit vector e, so all but the last entry must vanish.
  std::vector<double> z(kOrder);
  z.back() = 1.0;
  for (std::size_t k = l.rows.size(); k-- > 0;) z[l.cols[k]] -= (*l.values)[k] * z[l.rows[k]];
  std::vector<double> x(kOrder);
  std::vector<double> product(kOrder);
  for (Index k = 0; k < kOrder; ++k) x[l.perm[k]] = z[k];
  matrix.sym_matvec(x, product);
  for (Index k = 0; k + 1 < kOrder; ++k) EXPECT_NEAR(product[l.perm[k]], 0.0, 1e-15);
  EXPECT_GT(product[l.perm.back()], 2.0);
}

TEST(LdltSolver, KeepsItsAnalysisExactlyWhileThePatternStays) {
  LdltSolver solver;
  const std::pair<Sample, bool> sequence[] = {{control_kkt({9, 8}, 1), false},
                                              {control_kkt({9, 8}, 2), true},
                                              {control_kkt({8, 9}), false},
                                              {random_kkt(5, 3, 2), false},
                                              {control_kkt({8, 9}), false}};
  for (const auto& [sample, reused] : sequence) {
    EXPECT_EQ(to_string(solver.factor(sample.matrix, sample.inertia)), "Success");
    EXPECT_EQ(solver.factor_summary()->symbolic_reused, reused);
    const std::vector<double> b = right_hand_side(sample.matrix);
    std::vector<double> x = b;
    solver.solve(x).value();
    EXPECT_LT(backward_error(sample.matrix, b, x), 1e-10);
  }
}

TEST(LdltSolver, ReportsFailuresAndStaysUsable) {
  CscMatrix matrix = from_lower_rows({{0}, {1, 0}});
  LdltSolver solver;
  std::vector<double> x = {1, 2};
  EXPECT_EQ(to_string(solver.solve(x).error()), "NoFactor");
  EXPECT_EQ(to_string(solver.factor(matrix, Inertia{2, 0, 0})),
            "WrongInertia { actual: Inertia { positive: 1, negative: 1, zero: 0 }, "
            "expected: Inertia { positive: 2, negative: 0, zero: 0 } }");
  EXPECT_EQ(solver.pivot_extremes()->min, 1.0);
  EXPECT_EQ(solver.pivot_extremes()->max, 1.0);
  EXPECT_EQ(to_string(solver.solve_many(x, 2).error()),
            "DimensionMismatch { expected: 4, got: 2 }");
  EXPECT_TRUE(solver.solve_many(x, 0));
  EXPECT_FALSE(solver.solve_refined(from_lower_rows({{1}}), x));

  matrix.values()[1] = -base::kInfinity;
  EXPECT_EQ(to_string(solver.factor(matrix)),
            "FatalError(InvalidInput(\"matrix value at nnz index 1 is non-finite (-inf); fix the "
            "upstream computation before calling factor()\"))");
  solver.solve(x).value();
  EXPECT_EQ(x, (std::vector<double>{2, 1}));

  LdltSolver misconfigured({.scaling = ScalingStrategy::External, .external_scaling = {1, 1}});
  misconfigured.factor(from_lower_rows({{1}, {0, 1}}));
  EXPECT_THAT(to_string(misconfigured.factor(from_lower_rows({{1}}))),
              HasSubstr("external scaling has length 2 but matrix has n=1"));
  EXPECT_FALSE(misconfigured.factor_summary());
}

TEST(LdltSolver, FactorsTheEmptyAndTheZeroMatrix) {
  for (const Index n : {0, 3, 200}) {
    const CscMatrix matrix = MatrixBuilder().build(n);
    LdltSolver solver;
    EXPECT_EQ(to_string(solver.factor(matrix, Inertia{0, 0, n})), "Success");
    EXPECT_EQ(solver.min_pivot(), n == 0 ? std::nullopt : std::optional(0.0));
    EXPECT_EQ(solver.factor_summary()->fill_ratio, 0.0);
    std::vector<double> x(n, 2.0);
    solver.solve_refined(matrix, x).value();
    EXPECT_EQ(x, std::vector(n, 2.0));
  }
}

TEST(LdltSolver, AStructurallySingularMatrixIsSingularEveryTime) {
  LdltSolver solver({.scaling = ScalingStrategy::Mc64Symmetric, .warn_partial_singular = true});
  for (int call = 0; call < 2; ++call) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(to_string(solver.factor(from_lower_rows({{1}, {0, 0}}))), "Singular");
    EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("left 1 of 2 variables"));
    EXPECT_EQ(solver.inertia(), (Inertia{1, 0, 1}));
  }
}

int matchings_in_factor(LdltSolver& solver, const CscMatrix& matrix) {
  const ScopedEnvironment trace("ORVEX_MC64_TRACE", "on");
  ::testing::internal::CaptureStderr();
  solver.factor(matrix);
  const std::string lines = ::testing::internal::GetCapturedStderr();
  return static_cast<int>(std::count(lines.begin(), lines.end(), '#'));
}

TEST(LdltSolver, ReusesAMatchingWhileItsScalingHolds) {
  CscMatrix matrix = control_kkt({50}).matrix;
  LdltSolver solver({.scaling = ScalingStrategy::Mc64Symmetric});
  EXPECT_EQ(matchings_in_factor(solver, matrix), 1) << "shared with the analysis";
  matrix.values()[0] *= 1.1;
  EXPECT_EQ(matchings_in_factor(solver, matrix), 0);
  matrix.values()[0] *= 1e-30;
  EXPECT_EQ(matchings_in_factor(solver, matrix), 1);
}

TEST(LdltSolver, MatchesTheSameValuesOnceWhereTheirTinyDiagonalsDoNotLetTheScalingHold) {
  // Tiny barrier entries leave diagonals far below the others, so the kept factors never hold on
  // their own; the values that computed them, factored again, take them as a new matching of the
  // same values would be, bit for bit, and other values match again.
  const LdltSettings settings{.follow_weak_rows = true, .retry_doubtful_pivots = true};
  for (const Sample& sample : {late_saddle_kkt(1500, 750, 0.5), late_saddle_kkt(3000, 1500, 0.35),
                               late_rows_kkt(1500, 600, 6, 2, 0.5)}) {
    SCOPED_TRACE(sample.name);
    CscMatrix matrix = sample.matrix;
    const std::vector<double> b = right_hand_side(matrix);
    const auto solved = [&](LdltSolver& solver) {
      std::vector<double> x = b;
      solver.solve(x).value();
      return x;
    };
    LdltSolver fresh(settings);
    fresh.factor(matrix);
    const std::vector<double> alone = solved(fresh);
    LdltSolver solver(settings);
    EXPECT_GT(matchings_in_factor(solver, matrix), 0);
    ASSERT_TRUE(solver.factor_summary()->scaling_outcome.matched);
    for (int call = 1; call < 3; ++call) {
      EXPECT_EQ(matchings_in_factor(solver, matrix), 0) << "call " << call;
      EXPECT_EQ(solver.factor_summary()->inertia, fresh.factor_summary()->inertia);
      EXPECT_TRUE(solved(solver) == alone) << "call " << call;
    }
    matrix.values()[0] *= 0.5;
    EXPECT_GT(matchings_in_factor(solver, matrix), 0);
  }
}

TEST(LdltSolver, RetriesZeroPivotsWithTheMatchingUntilThatFails) {
  LdltSolver solver;
  const CscMatrix singular = from_lower_rows({{1}, {1, 1}});
  EXPECT_EQ(matchings_in_factor(solver, singular), 1);
  EXPECT_EQ(solver.inertia(), (Inertia{1, 0, 1}));
  EXPECT_EQ(matchings_in_factor(solver, singular), 0);

  // Equilibration finds every row's maximum at 1 already, and leaves the last pivot at 1e-40.
  const CscMatrix badly_scaled = from_lower_rows({{0}, {1, 0}, {1, 0, 1e-40}});
  EXPECT_EQ(matchings_in_factor(solver, badly_scaled), 1);
  EXPECT_EQ(solver.inertia(), (Inertia{2, 1, 0}));
}

TEST(LdltSolver, RaisesSmallPivotsWhenStaticPivotingIsOn) {
  LdltSolver solver({.static_pivot = 1e-8, .scaling = ScalingStrategy::Identity});
  solver.factor(from_lower_rows({{4}, {0, -1e-12}}));
  EXPECT_EQ(solver.min_pivot(), 4e-8);
  EXPECT_EQ(solver.inertia(), (Inertia{1, 1, 0}));
  EXPECT_EQ(solver.factor_summary()->total_perturbed, 1u);
}

TEST(LdltSolver, FactorsLateInteriorPointShapesWithExactInertia) {
  // Tiny barrier entries and zero diagonals wait for partners that sit fronts away, unless the
  // scaling pairs them; no pivot may be forced, and the factor must be exact.
  for (const Sample& sample :
       {late_rows_kkt(1000, 400, 6), late_rows_kkt(2000, 800, 6), late_saddle_kkt(1000, 500, 0.9),
        late_saddle_kkt(400, 200, 0.9), late_arrow_kkt(500, 2), late_control_kkt({7, 7, 7}),
        late_chain_kkt(200)}) {
    SCOPED_TRACE(sample.name);
    for (const bool parallel : {false, true}) {
      const LdltSettings settings{.parallel = parallel, .min_par_flops = 0};
      LdltSolver solver(settings);
      ASSERT_EQ(to_string(solver.factor(sample.matrix)), "Success");
      EXPECT_EQ(solver.inertia(), sample.inertia);
      EXPECT_EQ(solver.factor_summary()->forced_pivots, 0u);
      EXPECT_LT(backward_error(sample.matrix, right_hand_side(sample.matrix),
                               plain_solution(sample.matrix, settings)),
                1e-14);
    }
  }
}

TEST(LdltSolver, CountsThePivotsThatARootTakesUntested) {
  // A root cannot delay, so a pivot that fails the test there is taken as it stands, and the
  // inertia rests on it. Unscaled and ordered by dissection, the tiny diagonals of this saddle
  // reach the root without a cascade, and three of them take the wrong sign.
  const Sample saddle = late_saddle_kkt(200, 100, 0.9, 0.0, 2);
  const LdltSettings unscaled{.scaling = ScalingStrategy::Identity,
                              .ordering = OrderingMethod::ScotchND,
                              .symbolic_params = {.compress = false}};
  const LdltSettings equilibrated{.scaling = ScalingStrategy::InfNorm};
  struct Case {
    const char* name;
    Sample sample;
    LdltSettings settings;
    bool untested;  // The root takes pivots below the threshold.
  };
  const Case cases[] = {
      {"saddle, unscaled by dissection", saddle, unscaled, true},
      {"saddle", saddle, {}, false},
      {"arrow of tiny diagonals, equilibrated", late_arrow_kkt(500, 2), equilibrated, true},
      {"Stokes flow", stokes_kkt({5, 8, 8}), {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::size_t> serial;
    for (const bool parallel : {false, true}) {
      LdltSettings settings = c.settings;
      settings.parallel = parallel;
      settings.min_par_flops = 0;
      LdltSolver solver(settings);
      ASSERT_EQ(to_string(solver.factor(c.sample.matrix)), "Success");
      const FactorSummary summary = solver.factor_summary().value();
      EXPECT_EQ(summary.forced_pivots, 0u) << "no cascade-break";
      EXPECT_EQ(summary.root_forced_pivots > 0, c.untested);
      if (summary.root_forced_pivots == 0) {
        EXPECT_EQ(summary.inertia, c.sample.inertia);
      }
      EXPECT_EQ(summary.root_forced_pivots, serial.value_or(summary.root_forced_pivots));
      serial = summary.root_forced_pivots;
    }
  }
}

TEST(LdltSolver, ForcesDelayedColumnsBeforeTheyPileUpFrontAfterFront) {
  // Each front of the long rows has few columns and many leaves below it whose pivots wait for the
  // rows. What fails there again would join, in the next row's front, the columns of that front's
  // own leaves, and so on up the rows. Forced where they first fail again, the columns that one
  // front takes are about those of one front's leaves, as where every front over its room forces.
  // Under equilibration, since the matching would pair the pivots off.
  for (const Sample& sample : {late_rows_kkt(1500, 60, 45), late_rows_kkt(2000, 100, 60)}) {
    SCOPED_TRACE(sample.name);
    for (const bool parallel : {false, true}) {
      LdltSettings settings{
          .scaling = ScalingStrategy::InfNorm, .parallel = parallel, .min_par_flops = 0};
      LdltSolver solver(settings);
      ASSERT_EQ(to_string(solver.factor(sample.matrix)), "Success");
      EXPECT_EQ(solver.inertia(), sample.inertia);
      settings.delayed_front_bytes = 0.0;
      LdltSolver forcing(settings);
      ASSERT_EQ(to_string(forcing.factor(sample.matrix)), "Success");
      const FactorSummary summary = solver.factor_summary().value();
      const FactorSummary bound = forcing.factor_summary().value();
      EXPECT_LT(2 * summary.max_delayed, 3 * bound.max_delayed);
      EXPECT_LT(summary.most_held_bytes, 2 * bound.most_held_bytes);
    }
  }
}

TEST(LdltSolver, BreaksACascadeOfDelaysOrReportsIt) {
  const CscMatrix matrix = hubs_with_unusable_leaves(60);
  LdltSettings settings{.scaling = ScalingStrategy::Identity,
                        .symbolic_params = {.amalg_threshold = 1, .compress = false},
                        .min_par_flops = 0};
  LdltSolver roomy(settings);
  EXPECT_EQ(to_string(roomy.factor(matrix)), "Success");
  EXPECT_EQ(roomy.inertia(), (Inertia{22, 2, 2 * 59})) << "the hubs' fronts take every leaf";
  EXPECT_EQ(roomy.factor_summary()->forced_pivots, 0u);

  // A front that its delayed columns take beyond the limit of memory keeps them, by force.
  settings.delayed_front_bytes = 0.0;
  LdltSolver forcing(settings);
  EXPECT_EQ(to_string(forcing.factor(matrix)), "Success");
  EXPECT_EQ(forcing.inertia()->zero, 0);
  EXPECT_EQ(forcing.min_pivot(), 1e-10);
  EXPECT_EQ(forcing.factor_summary()->forced_pivots, 2u * 59);

  settings.cascade_break_floor.reset();
  LdltSolver counting(settings);
  counting.factor(matrix);
  EXPECT_EQ(counting.inertia()->zero, 2 * 59);
  EXPECT_EQ(counting.factor_summary()->forced_pivots, 0u);

  settings.cascade_break = false;
  for (const bool parallel : {false, true}) {
    settings.parallel = parallel;
    LdltSolver refusing(settings);
    EXPECT_THAT(to_string(refusing.factor(matrix)),
                ::testing::MatchesRegex("FatalError.DelayBudgetExceeded . supernode: [0-9]+, "
                                        "required: [0-9]+, capacity: 16 .."));
    EXPECT_FALSE(refusing.inertia());
  }
}

TEST(LdltSolver, AnalysesAgainWithCompressionWhenThePivotsSpreadTooFar) {
  // Here compression is too costly at first, and equilibrated without it or room for more delayed
  // columns, cascade-break forces tiny pivots.
  const Sample sample = random_kkt(400, 300, 3);
  LdltSolver unguarded({.delayed_front_bytes = 0.0,
                        .scaling = ScalingStrategy::InfNorm,
                        .ordering = OrderingMethod::Amd,
                        .pivot_ratio_limit = std::nullopt});
  unguarded.factor(sample.matrix);
  const FactorSummary spread = unguarded.factor_summary().value();
  ASSERT_FALSE(spread.compressed);
  ASSERT_GT(spread.max_pivot / spread.min_pivot, 1e24);
  EXPECT_TRUE(expect_solved(sample, {.delayed_front_bytes = 0.0, .ordering = OrderingMethod::Amd})
                  .compressed);
  EXPECT_TRUE(expect_solved(sample, {.ordering = OrderingMethod::Amd}).compressed)
      << "before room for delays";
}

TEST(LdltSolver, TreatsSmallOrFullMatricesAsOneFront) {
  for (const auto& [n, nnz, dense] : std::vector<std::tuple<Index, Index, bool>>{
           {16, 16, true}, {17, 17, false}, {128, 2064, true}, {128, 2063, false}}) {
    MatrixBuilder builder;
    for (Index j = 0; j < n; ++j) builder.add(j, j, n);
    for (Index i = 1, j = 0, count = n; count < nnz; ++count) {
      builder.add(i, j, 1.0);
      j = (j + 1) % i;
      if (j == 0) ++i;
    }
    LdltSolver solver;
    solver.factor(builder.build(n));
    EXPECT_EQ(solver.factor_summary()->supernodes == 1, dense) << n << " " << nnz;
  }
}

TEST(LdltSolver, TracesEachSupernode) {
  // The switch is read once per process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const ScopedEnvironment trace("ORVEX_TRACE_SUPERNODE", "yes");
  const auto factor_and_exit = [] {
    LdltSolver({.symbolic_params = {.amalg_threshold = 1}}).factor(arrow_kkt(30, 1).matrix);
    std::exit(0);
  };
  EXPECT_EXIT(factor_and_exit(), ::testing::ExitedWithCode(0),
              "sn-trace. sn=0 nrow=2 exp_ncol=1 elim=1 n_del_in=0 may_del=true cb=false nelim=1 "
              "n_del_out=0 rook_rescues=0 pos=1 neg=0 zero=0 ms=[0-9]+[.][0-9]{3}\n");
}

TEST(Substitute, InvertsEveryStoredBlock) {
  // Half of this block's determinant cancels, give or take a rounding error.
  std::vector<double> values = {5, 0.9, 3, 0, 0};
  const std::vector<Index> rows = {0, 1};
  NumericFactor factor{.perm = rows};
  factor.supernodes.push_back({{values.data(), 2, 2, 2}, rows.data()});
  std::vector<double> w = {5 + 2 * 3, 3 + 2 * 0.9};
  std::vector<double> z(2);
  substitute(factor, w.data(), 1, z.data());
  EXPECT_NEAR(w[0], 1.0, 1e-14);
  EXPECT_NEAR(w[1], 2.0, 1e-14);
}

TEST(LdltSolver, SolvesBlocksLikeSingleColumns) {
  // Static pivoting spoils the factor, so that columns need different numbers of corrections.
  const CscMatrix matrix = random_kkt(60, 45, 2).matrix;
  const std::size_t n = matrix.n();
  LdltSolver solver({.static_pivot = 1e-4});
  solver.factor(matrix);
  ASSERT_GT(solver.factor_summary()->total_perturbed, 0u);
  for (const std::size_t nrhs : {3, 19}) {
    std::vector<double> b = right_hand_side(matrix, nrhs);
    std::fill_n(b.begin() + n, n, 0.0);
    std::vector<double> plain = b;
    std::vector<double> refined = b;
    solver.solve_many(plain, nrhs).value();
    solver.solve_many_refined(matrix, refined, nrhs).value();
    EXPECT_GT(backward_error(matrix, std::span(b).first(n), std::span(plain).first(n)), 1e-10);
    EXPECT_LT(backward_error(matrix, std::span(b).first(n), std::span(refined).first(n)), 1e-15);

    std::vector<double> one_by_one = b;
    for (std::size_t c = 0; c < nrhs; ++c) {
      solver.solve(std::span(one_by_one).subspan(c * n, n)).value();
      solver.solve_refined(matrix, std::span(b).subspan(c * n, n)).value();
    }
    EXPECT_TRUE(plain == one_by_one);
    EXPECT_TRUE(refined == b);
  }
}

TEST(LdltSolver, RefinesSolutionsFarBeyondTheSquareRootOfTheLargestNumber) {
  // Scaled by the matching, a diagonal entry of 1e-300 or 1e-200 makes the first solution some
  // 1e280 or 1e180, whose residual has no 2-norm in floating point unless it is summed in units of
  // its largest entry. Refinement must still reach the rounding level.
  for (const double tiny : {1e-300, 1e-200}) {
    SCOPED_TRACE(tiny);
    const Sample sample = tiny_quasi_definite_kkt(600, 300, tiny, 0.5, 3);
    LdltSolver solver;
    solver.factor(sample.matrix);
    std::vector<double> x0;
    const std::vector<double> b = product_with_known_solution(sample.matrix, x0);
    std::vector<double> x = b;
    solver.solve_refined(sample.matrix, x).value();
    EXPECT_LT(backward_error(sample.matrix, b, x), 1e-14);
  }
}

TEST(LdltSolver, RefinementReturnsItsBestIterateWhenItDiverges) {
  LdltSolver solver;
  solver.factor(from_lower_rows({{1}}));
  std::vector<double> x = {1};
  solver.solve_refined(from_lower_rows({{5}}), x).value();
  EXPECT_EQ(x[0], 1.0);
}

}  // namespace
}  // namespace orvex
