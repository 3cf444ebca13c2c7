/*
 * Tests the restoration phase, which leaves the original objective aside to reduce constraint
 * violation, from its parts up to whole runs. Restoration builds an outer run and, on top of it, a
 * restoration problem whose x joins the original variables with elastic slacks that absorb the
 * constraint residuals. The parts are checked against finite differences, hand-computed values and
 * a dense solve of the full system. The later tests call restore on an outer run and look at what
 * comes back in its trial point and iteration count. Many expected numbers come from one small
 * problem, circle(1) at (3, 4), with objective 7 and violation 24.
 */
#include <gmock/gmock.h>

#include <cmath>
#include <memory>
#include <vector>

#include "support/captured_log.h"
#include "support/nlp_checks.h"
#include "support/quadratic_nlp.h"
#include "support/scoped_environment.h"
#include "support/scripted_backend.h"
#include "tarsel/common/timing_statistics.h"
#include "tarsel/kkt/pd_system.h"
#include "tarsel/restoration/aug_resto_system_solver.h"
#include "tarsel/restoration/local_infeasibility.h"
#include "tarsel/restoration/min_c1_nrm_restoration_phase.h"
#include "tarsel/restoration/resto_convergence_check.h"
#include "tarsel/restoration/resto_hessian.h"
#include "tarsel/restoration/resto_iterate_initializer.h"
#include "tarsel/restoration/resto_iteration_output.h"
#include "tarsel/restoration/resto_restoration_phase.h"
#include "tarsel/restoration/resto_voziz_nlp.h"

namespace tarsel::testing {
namespace {

using ::testing::HasSubstr;
using Dense = std::vector<Numbers>;

// The default weight of the elastic slacks in the restoration objective, which also caps the bound
// multipliers at the start.
constexpr double kRho = RestoSettings{}.rho;

/// An outer run, and a restoration run at its first iterate.
struct Restoration {
  explicit Restoration(QuadraticModel model = model_with_every_bound(),
                       const BlockValues& point = interior_point(),
                       HessianApproximation hessian = HessianApproximation::Exact)
      : outer(std::move(model), point),
        nlp(outer.nlp, outer.data.curr->x, data, {}),
        cq(data, nlp) {
    options.hessian_approximation = hessian;
    // The factory captures `this` and its backends count into `script`, so a Restoration must stay
    // where it was constructed.
    solver = std::make_unique<AugRestoSystemSolver>(AlgorithmBuilder::build_aug_solver(
        options, [this] { return std::make_unique<ScriptedBackend>(script); }));
    // ASSERT macros return from the enclosing function and cannot be used in a constructor. A
    // failed initialisation is reported here, and the test goes on.
    EXPECT_TRUE(RestoIterateInitializer(outer.cq, outer.data.mu, kRho)
                    .set_initial_iterates(data, cq, nlp, *solver));
  }

  /// A vector of the shape of x with varied entries between 1 and 3.
  OwnedVector wavy(double phase) const {
    OwnedVector vector = data.curr->x->make_new();
    Numbers entries(vector->dim());
    // The phase advances by 1.7 per entry, so the values are repeatable and, being positive, also
    // serve as a diagonal.
    for (double& entry : entries) entry = 2 + std::sin(phase += 1.7);
    write_flat(*vector, entries);
    return vector;
  }

  // Replaces the original variables only. The elastic slacks keep their values, so they no longer
  // match the residuals at the new point. The current x becomes a new vector instead of being
  // changed in place.
  void move_to(const Numbers& x_orig) {
    OwnedVector x = data.curr->x->make_new_copy();
    block_mut(*x, kOrigBlock).set_values(x_orig);
    data.curr->x = std::move(x);
  }

  // The order matters: `nlp` is built from `outer` and `data`, and `cq` from `data` and `nlp`.
  // `script` comes before `solver` so that it is destroyed after it.
  RunState outer;
  VozizData data;
  RestoVozizNlp nlp;
  VozizCalculatedQuantities cq;
  AlgorithmOptions options;
  BackendScript script;
  std::unique_ptr<AugSystemSolver> solver;
};

/// min x₀ + x₁ subject to x₀² + x₁² = `radius_squared` and x₀ ≥ 0.
QuadraticModel circle(double radius_squared) {
  // Curvature enters with a factor of one half, so {2, 2} gives x₀² + x₁². At (3, 4) with a
  // squared radius of 1 the constraint is 9 + 16 − 1 = 24.
  return {.x_bounds = {{.lower = 0}, {}},
          .f = {.linear = {1, 1}},
          .c = {{.constant = -radius_squared, .curvature = {2, 2}}}};
}

BlockValues off_the_circle(double z = 1) { return {.x = {3, 4}, .y_c = {7}, .z_l = {z}}; }

TEST(RestoVozizNlp, DerivativesMatchDifferencesForEveryMu) {
  Restoration run;
  const OwnedVector x = run.wavy(0);
  for (const double mu : {4.0, 0.01}) {
    // The restoration objective depends on mu and reads it through `data`, so setting it here is
    // enough to change the function.
    run.data.mu = mu;
    expect_derivatives_match_differences(run.nlp, *x, dense({2}), dense({-1, 0.5}));
  }
}

TEST(RestoVozizNlp, WeighsViolationAndRelativeDistance) {
  Restoration run(circle(1), off_the_circle());
  run.data.mu = 4;
  // The reference point is (3, 4). The slacks cost 1000·(0.5 + 0.25) = 750. The relative distances
  // (6 − 3)/3 = 1 and (2 − 4)/4 = −0.5 add their squares, 1 and 0.25, with a factor that is 1 at
  // mu = 4. The constraint is 36 + 4 − 1 = 39, plus the first slack and minus the second: 39.25.
  const OwnedVector x = compound({{6, 2}, {0.5}, {0.25}, {}, {}});
  EXPECT_DOUBLE_EQ(run.nlp.eval_f(*x), 750 + 1 + 0.25);
  expect_entries(*run.nlp.eval_c(*x), {39.25});
}

TEST(ElasticSlacks, SolveTheirBarrierProblemWithoutCancellation) {
  for (const double residual : {0.0, 1e-13, 1.0, -1.0, 1e5, -1e20}) {
    for (const double mu : {1e-9, 0.1, 1e200}) {
      // The pair has to satisfy p − n = residual and mu/n + mu/p = 2ρ. At residual 0 both equal
      // mu/ρ. At −1e20 n is about 1e20 and p only mu/(2ρ), which a formula that subtracts two
      // large numbers would round away. At mu = 1e200 the square of mu would overflow.
      const auto [n, p] = compute_np_closed_form(residual, mu, kRho);
      EXPECT_NEAR(p - n, residual, 1e-15 * (n + p));
      EXPECT_NEAR(mu / n + mu / p, 2 * kRho, 1e-11) << residual << ' ' << mu;
    }
  }
}

TEST(RestoIterateInitializer, StartsFeasibleAndCentred) {
  BlockValues point = interior_point();
  point.z_u = {1e9, 2};
  // The environment variable and the log capture must be in place before `run`, because the
  // initializer writes its trace during construction.
  const ScopedEnvironment dump("TARSEL_DBG_RESTO_INIT", "");
  const CapturedLog log;
  const Restoration run(model_with_every_bound(), point);

  EXPECT_EQ(run.data.mu, 3);  // The residual of c.
  EXPECT_LT(run.cq.curr_primal_infeasibility(), 1e-15);
  // The first two entries belong to the original bounds. The other six belong to the elastic
  // slacks, two for the one row of c and four for the two rows of d, and each has slack times
  // multiplier equal to mu = 3.
  expect_entries(run.cq.curr_compl(BoundKind::XLower), {1, 1, 3, 3, 3, 3, 3, 3});
  // The multiplier of 1e9 is cut to ρ, while 2 lies below the cap and is kept.
  expect_entries(*run.data.curr->z_u, {kRho, 2});
  expect_entries(*run.data.curr->y_d, {0, 0});
  EXPECT_THAT(log.text(),
              HasSubstr("[TS_RESTO_INIT] zL_orig  amax=4.00000000000000000e0 asum=4.5"));
}

/// Gaussian elimination with partial pivoting.
Numbers solve_dense(Dense a, Numbers b) {
  // Takes its arguments by value and reduces the copies. The matrix must be nonsingular, since the
  // pivot is used as a divisor without a test.
  const std::size_t n = b.size();
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t pivot = k;
    for (std::size_t i = k; i < n; ++i) {
      if (std::abs(a[i][k]) > std::abs(a[pivot][k])) pivot = i;
    }
    std::swap(a[k], a[pivot]);
    std::swap(b[k], b[pivot]);
    // Rows above the pivot are cleared as well, so a diagonal matrix remains and one division per
    // row finishes the solve.
    for (std::size_t i = 0; i < n; ++i) {
      if (i == k) continue;
      const double factor = a[i][k] / a[k][k];
      for (std::size_t j = 0; j < n; ++j) a[i][j] -= factor * a[k][j];
      b[i] -= factor * b[k];
    }
  }
  for (std::size_t k = 0; k < n; ++k) b[k] /= a[k][k];
  return b;
}

/// The whole matrix, with every elastic slack in it.
Dense assemble(const AugSystem& system) {
  // The blocks stand in the order x, s, c, d, and these are the offsets of the last three. There
  // is one s for each row of J_d.
  const Index s = system.J_c.n_cols();
  const Index c = s + system.J_d.n_rows();
  const Index d = c + system.J_c.n_rows();
  const Index dim = d + system.J_d.n_rows();
  Dense k(dim, Numbers(dim));
  // The matrices are seen only through their products, so column j is read off as the product with
  // the j-th unit vector. Each entry is also written to its mirrored place.
  for (Index j = 0; j < s; ++j) {
    Numbers entries(s);
    entries[j] = 1;
    const OwnedVector unit = system.D_x->make_new();
    write_flat(*unit, entries);
    const auto place = [&](const Matrix& block, Index row, double factor, Vector&& column) {
      block.mult_vector(factor, *unit, 0, column);
      for (const double entry : read_flat(column)) {
        k[row][j] = k[j][row] = entry;
        ++row;
      }
    };
    place(*system.W, 0, system.W_factor, std::move(*unit->make_new()));
    place(system.J_c, c, 1, DenseVector(d - c));
    place(system.J_d, d, 1, DenseVector(dim - d));
  }
  const auto add_diagonal = [&](Index at, double sign, const Vector& diagonal, double delta) {
    for (const double entry : read_flat(diagonal)) {
      k[at][at] += sign * (entry + delta);
      ++at;
    }
  };
  // The diagonals must come after the loop above, which assigns entries where this adds to them.
  // The x and s blocks get D + δ and the c and d blocks −(D + δ), with D taken as zero for d.
  add_diagonal(0, 1, *system.D_x, system.delta_x);
  add_diagonal(s, 1, *system.D_s, system.delta_s);
  add_diagonal(c, -1, *system.D_c, system.delta_c);
  add_diagonal(d, -1, DenseVector(dim - d, 0.0), system.delta_d);
  // Couples each row of d with its own s, as in d(x) − s.
  for (Index i = 0; i < dim - d; ++i) k[d + i][s + i] = k[s + i][d + i] = -1;
  return k;
}

/// Has the run's Hessian updater see a few points.
void update_hessian(Restoration& run, const std::vector<Numbers>& points) {
  RestoHessianUpdater updater(
      AlgorithmBuilder::build(run.options, make_orvex_factory({})).hessian_updater);
  // The first call records the current point, so that the points below have something to be
  // compared with.
  updater.update_hessian(run.data, run.cq);
  for (const Numbers& point : points) {
    // wavy fills the elastic slacks with varied values and move_to then overwrites the original
    // variables. In the opposite order the point would be lost.
    run.data.curr->x = run.wavy(point[0]);
    run.move_to(point);
    updater.update_hessian(run.data, run.cq);
  }
}

TEST(AugRestoSystemSolver, MatchesDenseSolveOfAllFiveBlocksAndReusesItsFactor) {
  for (const auto hessian : {HessianApproximation::Exact, HessianApproximation::LimitedMemory}) {
    Restoration run(model_with_every_bound(), interior_point(), hessian);
    run.data.curr->y_c = shared_dense({2});
    run.data.curr->y_d = shared_dense({-1, 0.5});
    update_hessian(run, {{1, 2, 0.5, 1}, {3, 0, 0.75, 2}});
    const auto* low_rank = run.data.w->as<LowRankUpdateSymMatrix>();
    // The limited-memory case must have both low-rank parts, or the comparison below would not
    // exercise them. The exact case stops at the first operand and never uses the pointer.
    ASSERT_TRUE(hessian == HessianApproximation::Exact || (low_rank->v() && low_rank->u()));

    const OwnedVector d_x = run.wavy(1);
    const DenseVector d_s = dense({0.5, 2});
    const DenseVector d_c = dense({0.25});
    // The four shifts are different multiples of delta, so swapping two of them changes the result
    // when delta is 0.3.
    for (const double delta : {0.0, 0.3}) {
      const AugSystem system{.J_c = run.cq.curr_jac_c(),
                             .J_d = run.cq.curr_jac_d(),
                             .W = run.data.w.get(),
                             .D_x = d_x.get(),
                             .delta_x = delta,
                             .D_s = &d_s,
                             .delta_s = 2 * delta,
                             .D_c = &d_c,
                             .delta_c = 3 * delta,
                             .delta_d = 4 * delta};
      const int factorizations = run.script.factorizations;
      // The second pass calls resolve with another right-hand side for the same system. It has to
      // reuse the factor, which the count after this loop confirms.
      for (const bool first : {true, false}) {
        const OwnedVector rhs_x = run.wavy(first ? 2 : 3);
        const DenseVector rhs_d = dense({-3, 1});
        const AugRhs rhs{*rhs_x, d_s, d_c, rhs_d};
        IterateBlocks u = run.data.curr->make_new();
        const AugSolution sol{*u.x, *u.s, *u.y_c, *u.y_d};
        // The 3 equals the number of constraint rows, one of c and two of d.
        ASSERT_EQ(first ? run.solver->solve(system, rhs, sol, true, 3)
                        : run.solver->resolve(system, rhs, sol),
                  SymSolverStatus::Success);

        Numbers b(15);
        // Fifteen entries: 4 original variables and 6 elastic slacks, 2 for s, 1 for c and 2 for
        // d.
        Numbers actual(15);
        read_flat(rhs, b);
        read_flat(AugRhs{sol.x, sol.s, sol.c, sol.d}, actual);
        EXPECT_THAT(actual, is_near(solve_dense(assemble(system), b), 1e-11));
      }
      EXPECT_EQ(run.script.factorizations, factorizations + 1);
    }
    // The matrix keeps its pattern when delta changes, so the backend sees one structure in the
    // whole run.
    EXPECT_EQ(run.script.structures, 1);
  }
}

TEST(RestoHessianUpdater, LetsRefinementSucceedWithLimitedMemory) {
  Restoration run({.x_bounds = {{}}, .c = {{.constant = -100, .linear = {10}}}},
                  {.x = {0}, .y_c = {0}}, HessianApproximation::LimitedMemory);
  // With no further points the updater sees just the current one, so there is no step to learn
  // curvature from.
  update_hessian(run, {});
  // Moves the solver out of `run`, which must not use its own pointer after this.
  PdFullSpaceSolver full_space(std::move(run.solver));
  IterateBlocks ones = run.data.curr->make_new();
  for (std::size_t i = 0; i < kBlockCount; ++i) ones.block(i)->set(1);
  IterateBlocks step = ones.make_new();
  IterateBlocks residual = ones.make_new();

  ASSERT_TRUE(full_space.solve(run.data, run.cq, run.nlp, 1, 0, ones, step, false, false));
  // Computes the residual afresh from the full system, so the test does not rest on the success
  // that the solver reports.
  PdSystem(*run.data.w, run.cq, run.nlp).compute_residuals({}, ones, step, residual);
  EXPECT_LT(compute_residual_ratio(ones, step, residual), 1e-10);
}

TEST(RestoConvergenceCheck, AsksForReducedViolationAndTheOuterFilter) {
  // The reference is the outer point (3, 4) of circle(1), with violation 24 and objective 7.
  const OuterFilter outer{.filter = Filter({}), .reference = {.theta = 24, .phi = 7}};
  OuterFilter blocking = outer;
  blocking.filter.add({.theta = 1, .phi = 1});
  struct Case {
    Numbers x;
    double kappa;
    std::optional<OuterFilter> filter;
    bool converged;
  };
  // With a factor of 0.5 the violation may be at most 12. (2, 3) gives 4 + 9 − 1 = 12 and just
  // passes; (2, 3.01) gives 12.0601 and fails. The filter entry (1, 1) blocks (2, 3), whose
  // objective is 5, but not (2, −3), whose objective is −1. A factor of 0 does not converge even
  // at violation 0, and a NaN does not either.
  for (const Case& test : std::vector<Case>{{{2, 3}, 0.5, std::nullopt, true},
                                            {{2, 3.01}, 0.5, std::nullopt, false},
                                            {{2, 3}, 0.5, outer, true},
                                            {{2, 3}, 0.5, blocking, false},
                                            {{2, -3}, 0.5, blocking, true},
                                            {{0, 1}, 0.0, std::nullopt, false},
                                            {{base::kNaN, 1}, 0.5, std::nullopt, false}}) {
    Restoration run(circle(1), off_the_circle());
    run.move_to(test.x);
    RestoConvergenceCheck check({}, run.outer.nlp, {24, test.kappa, test.filter});
    // An error of 1.0 is too large to end the run, which leaves the decision to the violation and
    // the filter.
    EXPECT_EQ(check.check_convergence(5, run.data, run.cq, 1.0),
              test.converged ? ConvergenceStatus::Converged : ConvergenceStatus::Continue)
        << test.x[0] << ' ' << test.x[1];
  }
}

TEST(RestoConvergenceCheck, LimitsTheIterationsOfItsOwnRun) {
  Restoration run;
  RestoConvergenceCheck check({.max_iter = 2}, run.outer.nlp, {3, 0.9, std::nullopt});
  // One check object serves the three calls, because it counts from the first iteration number it
  // is given: 5002 is two past 5000. The last call passes an error of 0 and still gets MaxIter, so
  // the count is tested before the error.
  EXPECT_EQ(check.check_convergence(5000, run.data, run.cq, 1), ConvergenceStatus::Continue);
  EXPECT_EQ(check.check_convergence(5001, run.data, run.cq, 1), ConvergenceStatus::Continue);
  EXPECT_EQ(check.check_convergence(5002, run.data, run.cq, 0), ConvergenceStatus::MaxIter);
}

TEST(RestoConvergenceCheck, HoldsTheSolveToItsTimeLimitsOnceNothingElseEndsTheRun) {
  using enum ConvergenceStatus;
  TimingStatistics solve_timing;
  // The returned value is held in a named variable so that it stays in scope while the cases run.
  const auto overall = timed(&solve_timing, TimedTask::OverallAlgorithm);
  // A limit of 0 is reached at once, whatever the clocks say.
  const struct {
    const char* name;
    OptErrorConvCheck::Settings limits;
    bool timed;
    double error;
    ConvergenceStatus status;
  } cases[] = {
      {"no limit", {}, true, 1, Continue},
      {"wall-clock time", {.max_wall_time = 0}, true, 1, WallTime},
      {"CPU time", {.max_cpu_time = 0}, true, 1, CpuTime},
      {"both", {.max_cpu_time = 0, .max_wall_time = 0}, true, 1, CpuTime},
      {"converged first", {.max_wall_time = 0}, true, 0, Converged},
      {"untimed solve", {.max_cpu_time = 0, .max_wall_time = 0}, false, 1, Continue},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Restoration run;
    RestoConvergenceCheck check(test.limits, run.outer.nlp, {3, 0.9, std::nullopt},
                                test.timed ? &solve_timing : nullptr);
    EXPECT_EQ(check.check_convergence(5, run.data, run.cq, test.error), test.status);
  }
}

TEST(LocalInfeasibility, NeedsAClearViolationAndOneOfFourEndings) {
  using enum SolverReturn;
  constexpr double kInf = base::kInfinity;
  // Neighbouring cases lie on either side of a limit. With a tolerance of 1e-8 a successful run
  // needs a violation above 1e-4, as 2e-4 passes and 1e-4 does not. A restoration failure counts
  // from iteration 30 but not at 29, and the third field has to reach 1000 for an exhausted run. A
  // NaN violation is refused.
  const std::vector<std::pair<InnerRunEnd, bool>> cases{
      {{Success, 5, 4, 1e-8, 2e-4, 1e-8, false}, true},
      {{Success, 5, 4, 1e-8, 1e-4, 1e-8, false}, false},
      {{Success, 5, 4, 1e-8, 2e-4, 1e-5, false}, false},
      {{Success, 5, 4, 1e-6, 1, 1e-8, false}, false},
      {{Success, 5, 4, 1e-8, 1, 1e-8, true}, false},
      {{Success, 5, 4, 1e-8, base::kNaN, 1e-8, false}, false},
      {{RestorationFailure, 30, 0, 0.01, kInf, 1e-8, true}, true},
      {{RestorationFailure, 29, 0, 0.01, 1, 1e-8, true}, false},
      {{RestorationFailure, 30, 0, 0.01, 1e-3, 1e-8, true}, false},
      {{MaxiterExceeded, 1001, 1000, 1, 1, 1e-8, false}, true},
      {{MaxiterExceeded, 3000, 999, 1, 1, 1e-8, false}, false},
      {{ErrorInStepComputation, 30, 0, 1, 1, 1e-8, false}, true},
      {{ErrorInStepComputation, 30, 0, 1, kInf, 1e-8, false}, false},
      {{LocalInfeasibility, 30, 0, 0, 1, 1e-8, false}, false}};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(is_locally_infeasible(cases[i].first), cases[i].second) << "case " << i;
  }

  const ScopedEnvironment trace("TARSEL_DBG_RESTO_LOCINF", "");
  const CapturedLog log;
  // Two of the four endings hold here, alt and cycle, and the verdict is true although strict and
  // step_fail are false.
  EXPECT_TRUE(is_locally_infeasible({MaxiterExceeded, 3000, 2000, 3.5e-4, 0.5, 1e-8, false}));
  EXPECT_THAT(log.text(),
              HasSubstr("[TS_RESTO_LOCINF] status=MaxiterExceeded iter=3000 "
                        "inner_kkt_err=3.500000e-4 orig_inf_pr=5.000000e-1 outer_tol=1.000000e-8 "
                        "strict=false alt=true cycle=true step_fail=false → loc_inf=true"));
}

TEST(RestoRestorationPhase, RegainsFeasibilityThroughTheElasticSlacksAlone) {
  Restoration run;
  run.move_to({1, 2, 0.5, 3});
  // The test needs a violation to remove. It arises because move_to left the slacks at the values
  // that suited the first iterate.
  ASSERT_GT(run.cq.curr_constraint_violation(), 1);
  ASSERT_EQ(RestoRestorationPhase(run.outer.nlp, kRho)
                .perform_restoration(run.data, run.cq, run.nlp, *run.solver),
            RestorationOutcome::Restored);
  // Given any original x, the slacks can be chosen so that c + n − p is zero, which is why the
  // violation falls to rounding level in one call.
  EXPECT_LT(run.cq.trial_constraint_violation(), 1e-14);
  expect_entries(block_of(*run.data.trial->x, kOrigBlock), {1, 2, 0.5, 3});
  // Compares pointers: the trial point shares the multiplier vector of the current one.
  EXPECT_EQ(run.data.trial->z_l, run.data.curr->z_l);
}

TEST(RestoIterationOutput, ShowsTheOriginalObjectiveAndViolation) {
  Restoration run(circle(1), off_the_circle());
  run.data.iter_count = 12;
  // The objective is 3 + 4 = 7 and the violation 24. The 1.4 is log₁₀(24), as mu starts at the
  // residual of c.
  EXPECT_THAT(RestoIterationOutput(run.outer.nlp).write_output(run.data, run.cq),
              ::testing::StartsWith("  12r 7.0000000e+00 2.40e+01 9.99e+02    1.4 0.00e+00 "));
}

// Runs a new phase on the outer run with its iteration output turned off. On success the result is
// left in run.data.trial, and the current point stays in place for comparison.
RestorationOutcome restore(RunState& run, const RestoSettings& settings = {},
                           const AlgorithmOptions& options = {}) {
  const LinearSolverFactory backends = make_orvex_factory({});
  MinC1NrmRestorationPhase phase(options, backends, settings);
  phase.set_print_iterations(false);
  return phase.perform_restoration(run.data, run.cq, run.nlp,
                                   *AlgorithmBuilder::build_aug_solver({}, backends));
}

TEST(MinC1NrmRestorationPhase, HandsBackALessInfeasiblePointHoweverLateItStarts) {
  RunState run(circle(1), off_the_circle(0.01));
  run.data.iter_count = 5000;
  ASSERT_EQ(restore(run), RestorationOutcome::Restored);
  // The default settings ask for a reduction to 0.9 of the starting violation of 24, so 21.6 is
  // enough.
  EXPECT_LE(run.cq.trial_constraint_violation(), 0.9 * 24);
  // The restoration adds its iterations to the outer count, and the large starting value must not
  // use up its own limit.
  EXPECT_GT(run.data.iter_count, 5000);
  EXPECT_EQ(run.data.alpha_char, 'R');
  expect_entries(*run.data.trial->y_c, {0});
  // The linearized complementarity of the only bound, whose slack is x₀.
  const double x0 = read_flat(*run.data.trial->x)[0];
  const double z = read_flat(*run.data.trial->z_l)[0];
  // The slack at the start was 3 and its multiplier 0.01, so the new z solves 3·z + 0.01·(x₀ − 3)
  // = mu. If x₀ did not move, z would be mu/3.
  EXPECT_NEAR(3 * z + 0.01 * (x0 - 3), run.data.mu, 1e-15);
}

TEST(MinC1NrmRestorationPhase, TracesItsSystemsAndItsProgressOnRequest) {
  const ScopedEnvironment systems("TARSEL_RESTO_DBG", "");
  const ScopedEnvironment progress("TARSEL_DBG_RESTO_KAPPA", "");
  const CapturedLog log;
  RunState run(circle(1), off_the_circle());
  ASSERT_EQ(restore(run), RestorationOutcome::Restored);
  // The first iterate still has the violation 24, above 0.9·24 = 21.6, so the guard fails at first
  // and has to pass on a later line. The sigma of 0.3333 is the multiplier 1 over the slack 3. Two
  // of the strings stop before a number that the test leaves open.
  for (const char* line :
       {"[TS_RESTO_KAPPA] iter=1 orig_trial_inf_pr=2.400000e1 orig_curr_inf_pr=2.400000e1 "
        "kappa_resto=9.000e-1 threshold=2.160000e1 guard_passes=false",
        "[resto-aug] n_orig=2 m_eq=1 m_ineq=0 W.nz=",
        "[resto-aug]   ||sigma_orig||=3.333e-1 ||sigma_n_c||=", "guard_passes=true"}) {
    EXPECT_THAT(log.text(), HasSubstr(line));
  }
}

TEST(MinC1NrmRestorationPhase, KeepsOnlyMultipliersWithinTheThresholds) {
  RunState run(circle(1), off_the_circle(1e7));
  ASSERT_EQ(restore(run, {.constr_mult_reset_threshold = 1e3}), RestorationOutcome::Restored);
  // The bound multiplier of 1e7 leads to a value beyond its threshold, and it is set back to 1.
  expect_entries(*run.data.trial->z_l, {1});
  // With z = 1 the y of least ‖∇ₓL‖ minimizes ‖(0, 1) + 2·y·x‖.
  const Numbers x = read_flat(*run.data.trial->x);
  // Setting the derivative with respect to y to zero gives x₁ + 2·y·(x₀² + x₁²) = 0, which is the
  // expression here.
  expect_entries(*run.data.trial->y_c, {-x[1] / (2 * (x[0] * x[0] + x[1] * x[1]))}, 1e-9);
  expect_entries(*run.data.curr->x, {3, 4});

  // The run can be used again because its current point is still (3, 4), as just checked. The
  // least-squares y now exceeds the tiny threshold and is replaced by 0.
  ASSERT_EQ(restore(run, {.constr_mult_reset_threshold = 1e-9}), RestorationOutcome::Restored);
  expect_entries(*run.data.trial->y_c, {0});
}

TEST(MinC1NrmRestorationPhase, LeavesTheOuterRunAloneWhenItFindsNothing) {
  // The constraint is x₀² + x₁² + 1, which is never below 1, and the start lies close to its
  // minimum at the origin.
  RunState infeasible(circle(-1), {.x = {1e-3, 0}, .y_c = {0}, .z_l = {1}});
  EXPECT_EQ(restore(infeasible), RestorationOutcome::LocallyInfeasible);
  // A NaN constant makes the constraint NaN at any point, so no progress can be measured.
  RunState undefined(circle(base::kNaN), off_the_circle());
  EXPECT_EQ(restore(undefined), RestorationOutcome::Failed);
  for (const RunState* run : {&infeasible, &undefined}) {
    EXPECT_FALSE(run->data.trial);
    EXPECT_EQ(run->data.iter_count, 0);
  }
}

TEST(MinC1NrmRestorationPhase, StopsAtTheTimeLimitsOfTheSolve) {
  TimingStatistics solve_timing;
  const auto overall = timed(&solve_timing, TimedTask::OverallAlgorithm);
  // The pointer to member picks the limit that is set to 0, so one body covers both clocks. A
  // limit of 0 has already been reached when it is first tested.
  for (const auto& [limit, outcome] :
       {std::pair(&OptErrorConvCheck::Settings::max_cpu_time, RestorationOutcome::CpuTimeExceeded),
        std::pair(&OptErrorConvCheck::Settings::max_wall_time,
                  RestorationOutcome::WallTimeExceeded)}) {
    RunState run(circle(1), off_the_circle());
    // The limits are measured against this timer, so the run has to be given it before the call.
    run.data.timing = &solve_timing;
    AlgorithmOptions options;
    options.convergence.*limit = 0;
    EXPECT_EQ(restore(run, {}, options), outcome);
    EXPECT_FALSE(run.data.trial);
    // Unlike the failures in the test above, a run stopped by time counts the iteration it made,
    // though it leaves no trial point.
    EXPECT_EQ(run.data.iter_count, 1);
  }
}

}  // namespace
}  // namespace tarsel::testing
