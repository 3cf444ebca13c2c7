/*
 * Exercises the convex solver from its building blocks up to whole solves, on problems small
 * enough to work out by hand. The block tests compare converted rows, KKT entries, shifts and
 * scaled bounds with exact values. The driver tests solve through several settings and compare
 * points within a tolerance, or bit for bit where only powers of two differ. `small_qp` feeds most
 * of the QP tests, and `debug` runs the plain loop on it with a callback that can watch, edit,
 * rewind or stop the solve.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "tarsel/convex/bound_rows.h"
#include "tarsel/convex/checked_size.h"
#include "tarsel/convex/conic_drivers.h"
#include "tarsel/convex/equilibration.h"
#include "tarsel/convex/introspection.h"
#include "tarsel/convex/kkt_system.h"
#include "tarsel/convex/qp_drivers.h"
#include "tarsel/convex/qp_loop.h"

namespace tarsel::convex {
namespace {

using base::kInfinity;
using testing::DoubleNear;
using testing::ElementsAre;
using testing::Pointwise;
using Values = std::vector<double>;

/// Badly scaled, with an equality, an inequality and an upper and a lower bound all in play.
ConvexProblem small_qp() {
  // The off-diagonal entry of P is given once, for both (1, 0) and (0, 1). Coefficients run from
  // 0.01 in G to 1000 in A, so scaling has work to do.
  return {.P = {{0, 0, 200.0}, {1, 0, 1.0}, {1, 1, 0.02}, {2, 2, 1.0}, {3, 3, 1.0}},
          .c = {-100.0, -1.0, 5.0, -9.0},
          .A = {{0, 0, 1000.0}, {0, 1, 10.0}},
          .b = {500.0},
          .G = {{0, 1, 0.01}, {0, 3, 0.01}},
          .h = {0.1},
          .lb = {-kInfinity, -kInfinity, -1.0, 0.0},
          .ub = {kInfinity, kInfinity, kInfinity, 2.0},
          .n = 4};
}

TEST(BoundRows, CoverOnlyPresentBoundsUpperFirst) {
  // A lower bound at or below -1e20, an upper bound at or above 1e20 and a NaN all count as
  // absent. That leaves x1 alone with bounds, and -9.9e19 just inside the limit still gets a row.
  const ConvexProblem problem{
      .c = Values(3), .lb = {-1e20, -9.9e19, base::kNaN}, .ub = {1e20, 4.0, kInfinity}, .n = 3};
  const ProblemWithBoundRows converted = bounds_to_rows(problem);
  // Each entry holds the row, the variable and whether the bound is an upper one. The lower bound
  // becomes -x1 ≤ 9.9e19, hence the changed sign in h.
  EXPECT_THAT(converted.bound_rows, ElementsAre(BoundRow{0, 1, true}, BoundRow{1, 1, false}));
  EXPECT_THAT(converted.problem.h, ElementsAre(4.0, 9.9e19));
  const ConvexWarmStart warm{.z = {7.0}, .z_lb = {1.0}, .z_ub = {2.0, 3.0}};
  // The problem has no inequality rows of its own, so the 7.0 in `z` belongs to none and is
  // dropped. Row 0 takes z_ub[1] = 3, and row 1 takes 0 because `z_lb` is too short to have an
  // entry for x1.
  EXPECT_THAT(fold_bound_multipliers(problem, converted.bound_rows, warm).z, ElementsAre(3.0, 0.0));
}

TEST(KktSystem, MergesDuplicatesAndLiftsSecondOrderBlocks) {
  // Both P entries name the same symmetric element, one from each triangle, and must add up to 2 +
  // 3 = 5. The repeated G entry at (1, 1) gives 4 + 3 = 7.
  const ConvexProblem problem{.P = {{1, 0, 2.0}, {0, 1, 3.0}},
                              .c = Values(2),
                              .G = {{1, 1, 4.0}, {1, 0, 6.0}, {1, 1, 3.0}},
                              .h = Values(2),
                              .n = 2};
  const std::vector cones = {ConeSpec::soc(2)};
  const KktSystem system({problem, CompositeCone::from_specs(cones)}, 0.5);
  // Five rows: two for x with +0.5 on the diagonal, two for the cone with -0.5, and one that lifts
  // the second-order block. The zeros in that last row are stored explicitly and count as part of
  // the pattern.
  EXPECT_THAT(system.matrix().starts, ElementsAre(0, 1, 3, 4, 7, 10));
  EXPECT_THAT(system.matrix().cols, ElementsAre(0, 0, 1, 2, 0, 1, 3, 2, 3, 4));
  EXPECT_THAT(system.matrix().values, ElementsAre(0.5, 5, 0.5, -0.5, 6, 7, -0.5, 0, 0, 1));
}

// x1 has neither cost nor curvature, and its one row's multiplier vanishes towards the optimum. A
// shift that followed its terms would vanish too and leave the KKT matrix a pivot that the LDLᵀ
// cannot tell from 0; x0's shift, whose terms are there, is the reference.
TEST(PrimalShifts, KeepAVariableWhoseTermsVanishApartFromZero) {
  const ConvexProblem problem{
      .P = {{0, 0, 1.0}}, .c = {-1.0, 0.0}, .A = {{0, 0, 1.0}, {0, 1, 1.0}}, .b = {1.0}, .n = 2};
  const ConicModel model = qp_model(problem);
  PrimalShifts shifts(model);
  HsdeIterate at(model);
  at.x = {1.0, 0.0};
  for (const double multiplier : {1e-20, 1e-40, 1e-300}) {
    at.y = {multiplier};
    const ConstSlice delta = shifts.update(at, 1e-10, 1e-12, 1e-8);
    // Equality is exact: x0's terms stay of unit size while x1's only term, 1·y, falls from 1e-20
    // to 1e-300, and the shift of x1 must not follow it down.
    EXPECT_EQ(delta[1], delta[0]) << multiplier;
  }
}

TEST(Equilibration, CarriesTheOptimalityConditionsOver) {
  ConvexProblem lp = small_qp();
  // Without P the optimum is not unique: a move along (-0.01, 1) in x0 and x1 changes neither the
  // equality (-10 + 10) nor the cost (1 - 1). Against the given problem the test therefore checks
  // residuals, not a point.
  lp.P.clear();
  for (const ConvexProblem& problem : {small_qp(), lp}) {
    const Equilibration equilibration(problem);
    // The tolerance applies in scaled units, and unscaling can enlarge a residual, which is why
    // the check below on the given problem is much looser.
    const ConvexResult scaled = solve_qp_ipm(equilibration.scaled_problem(), {.tol = 1e-11});
    const ConvexResult result = equilibration.unscale_result(scaled);
    EXPECT_LT(qp_residuals(result, problem).kkt_error(), 1e-6);

    // Scaling the unscaled answer again must undo `unscale_result` in every block. A factor
    // applied the wrong way round in one of the two would show here.
    const ConvexWarmStart back =
        equilibration.scale_warm_start({result.x, result.y, result.z, result.z_lb, result.z_ub});
    for (const auto& [actual, expected] : {std::pair{back.x, scaled.x},
                                           {back.y, scaled.y},
                                           {back.z, scaled.z},
                                           {back.z_lb, scaled.z_lb},
                                           {back.z_ub, scaled.z_ub}}) {
      EXPECT_THAT(actual, Pointwise(DoubleNear(1e-10), expected));
    }
  }
}

TEST(Equilibration, KeepsHugeBoundsOnTheRestrictingSide) {
  const ConvexProblem problem{.P = {{0, 0, 0.25}, {1, 1, 0.0625}},
                              .c = Values(2),
                              .lb = {-1e20, 4e25},
                              .ub = {-2e20, 1e20},
                              .n = 2};
  const Equilibration equilibration(problem);
  // Whether a bound is absent depends on its side, not on its size alone. The upper bound -2e20
  // and the lower bound 4e25 do restrict, so they are kept and divided by the variables' units 2 =
  // 1/√0.25 and 4 = 1/√0.0625. The bounds -1e20 and 1e20 restrict nothing and become infinite.
  EXPECT_THAT(equilibration.scaled_problem().lb, ElementsAre(-kInfinity, 1e25));
  EXPECT_THAT(equilibration.scaled_problem().ub, ElementsAre(-1e20, kInfinity));
}

TEST(QpDrivers, EveryRoadReachesTheSolution) {
  const ConvexProblem problem = small_qp();
  for (const bool homogeneous : {false, true}) {
    for (const bool equilibrate : {false, true}) {
      const ConvexResult result = solve_qp_with_crossover(
          problem, {.homogeneous = homogeneous, .equilibrate = equilibrate}, BackendPolicy::Serial);
      EXPECT_EQ(result.status, ConvexStatus::Optimal);
      // Four active constraints fix the point: x2 = -1 and x3 = 2 sit on their bounds, 0.01·(x1 +
      // 2) = 0.1 gives x1 = 8, and 1000·x0 + 80 = 500 gives x0 = 0.42. The multipliers are y =
      // 0.008, z = 34, z_lb[2] = 4 and z_ub[3] = 6.66, and the inequality ones are positive, as
      // optimality needs.
      EXPECT_THAT(result.x, Pointwise(DoubleNear(1e-5), Values{0.42, 8.0, -1.0, 2.0}));
    }
  }
}

/// The equilibrated solve, which the self-dual loop falls back on after a breakdown, runs on a
/// copy whose rows and objective are in unit sizes first: the same program with its rows and its
/// objective in other powers of two, its bounds as they are, is solved to the same bits.
TEST(QpDrivers, TheEquilibratedSolveIsTheSameInOtherPowersOfTwo) {
  const ConvexProblem given = small_qp();
  ConvexProblem other = given;
  // `std::ldexp` changes only the exponent here, so no rounding enters and the results can be
  // compared with `EXPECT_EQ`. Each right-hand side must move with its row, or the program would
  // be a different one.
  for (Triplet& entry : other.A) entry.value = std::ldexp(entry.value, -20);
  other.b[0] = std::ldexp(other.b[0], -20);
  for (Triplet& entry : other.G) entry.value = std::ldexp(entry.value, 31);
  other.h[0] = std::ldexp(other.h[0], 31);
  for (Triplet& entry : other.P) entry.value = std::ldexp(entry.value, 10);
  for (double& c : other.c) c = std::ldexp(c, 10);
  const ConvexSettings plain{.homogeneous = false};
  const ConvexResult expected = solve_qp_with_crossover(given, plain, BackendPolicy::Serial);
  const ConvexResult result = solve_qp_with_crossover(other, plain, BackendPolicy::Serial);
  EXPECT_EQ(expected.status, ConvexStatus::Optimal);
  EXPECT_EQ(result.status, expected.status);
  EXPECT_EQ(result.iters, expected.iters);
  EXPECT_EQ(result.x, expected.x);
  // The bounds keep their units while the objective grows by 2^10, so the bound multipliers grow
  // by the same factor.
  Values z_ub = expected.z_ub;
  for (double& z : z_ub) z = std::ldexp(z, 10);
  EXPECT_EQ(result.z_ub, z_ub);
}

TEST(ConicDrivers, PlainLoopHandlesEverySymmetricCone) {
  // The point nearest to (0, 2) of v₀ ≥ |v₁|, and that nearest to diag(1, −1) of the PSD cone.
  ConvexProblem problem{.c = {0.0, -2.0, -1.0, 0.0, 1.0}, .h = Values(5), .n = 5};
  // With P = I, the objective is half the squared distance to -c, up to a constant. G = -I and h =
  // 0 make the slack equal to x, so the solve projects -c = (0, 2, 1, 0, -1) onto the cones.
  for (std::size_t j = 0; j < problem.n; ++j) {
    problem.P.push_back({j, j, 1.0});
    problem.G.push_back({j, j, -1.0});
  }
  // The sizes are 2 and 3 rows, since a 2×2 symmetric matrix has three distinct entries. The
  // projections are (1, 1) and diag(1, 0), whose negative eigenvalue has been cut to 0.
  const std::vector cones = {ConeSpec::soc(2), ConeSpec::psd(2)};
  const ConvexResult result = solve_conic(problem, cones, {.homogeneous = false});
  EXPECT_EQ(result.status, ConvexStatus::Optimal);
  EXPECT_THAT(result.x, Pointwise(DoubleNear(1e-6), Values{1, 1, 1, 0, 0}));
}

TEST(ConicDrivers, IllFormedConeListsFail) {
  const ConvexProblem problem{.c = {1.0}, .h = Values(4, 1.0), .n = 1};
  // There are four rows. The first list covers 2 + 3 = 5. The second covers 1 + 3 = 4, so a row
  // count alone would not refuse it. The third needs an overflow check: were `kLargestSize` the
  // greatest `std::size_t`, a wrapping sum with 5 would come to exactly 4.
  for (const std::vector<ConeSpec>& cones : {std::vector{ConeSpec::nonneg(2), ConeSpec::exp()},
                                             {ConeSpec::psd(1), ConeSpec::exp()},
                                             {ConeSpec::nonneg(kLargestSize), ConeSpec::soc(5)}}) {
    EXPECT_EQ(solve_conic(problem, cones, {}).status, ConvexStatus::NumericalFailure);
  }
}

/// Runs the plain loop on `small_qp` under a debugger.
ConvexResult debug(std::function<bool(SolverIntrospection&)> on_event) {
  struct Debugger : SolverDebugger {
    bool on_event(SolverIntrospection& view) override { return handler(view); }
    std::function<bool(SolverIntrospection&)> handler;
  } debugger;
  debugger.handler = std::move(on_event);
  // The loop gets the bounds as rows, so the one inequality and the three finite bounds make four
  // inequality rows.
  const ConvexProblem problem = bounds_to_rows(small_qp()).problem;
  const ConicModel model = qp_model(problem);
  // `value()` throws if the set-up failed, so the loop never starts without a factorization.
  KktSetup kkt = setup_kkt(model, 1e-10, BackendPolicy::Serial).value();
  return qp_ipm_loop(model, {}, kkt, nullptr, &debugger);
}

TEST(Introspection, DebuggerSeesEventsEditsAndStops) {
  std::vector<DebuggerEvent> events;
  const ConvexResult result = debug([&](SolverIntrospection& view) {
    events.push_back(view.event());
    if (view.event() == DebuggerEvent::Finished) {
      EXPECT_EQ(view.event_message(), "IterationLimit");
    }
    // Returning false lets the solve go on and returning true stops it. Iteration 0 therefore runs
    // in full, and the stop comes at the start of iteration 1.
    if (view.current_iteration() == 0) return false;
    // An empty result means that the edit was accepted; a refusal carries a message.
    EXPECT_EQ(view.set_element("x", 2, 42.0), std::nullopt);
    return true;
  });
  using enum DebuggerEvent;
  EXPECT_THAT(events, ElementsAre(IterationStart, DirectionComputed, StepAccepted, IterationStart,
                                  Finished));
  EXPECT_EQ(result.x[2], 42.0);
}

TEST(Introspection, RestoredSnapshotRewindsTheSolve) {
  const ConvexResult undisturbed = debug([](SolverIntrospection&) { return false; });
  std::unique_ptr<IterateSnapshot> snapshot;
  const ConvexResult rewound = debug([&](SolverIntrospection& view) {
    // The snapshot is taken and restored at the same kind of event, so the solve resumes from the
    // state just after step 1.
    if (view.event() != DebuggerEvent::StepAccepted) return false;
    if (view.current_iteration() == 1) snapshot = view.snapshot();
    if (view.current_iteration() == 4) {
      EXPECT_TRUE(view.restore_snapshot(*snapshot));
    }
    return false;
  });
  // Steps 2 to 4 are thrown away and done again, hence 3 more. The iteration count must not be
  // rewound with the iterate, or the handler would meet iteration 4 again and restore without end.
  EXPECT_EQ(rewound.iters, undisturbed.iters + 3);
  EXPECT_THAT(rewound.x, Pointwise(DoubleNear(1e-9), undisturbed.x));
}

TEST(Introspection, RefusesBadEdits) {
  const ConvexProblem problem = small_qp();
  HsdeIterate iterate(qp_model(problem));
  HsdeIntrospection plain({}, iterate, iterate, HsdeIntrospection::Scalars::Absent);
  HsdeIntrospection homogeneous({}, iterate, iterate, HsdeIntrospection::Scalars::Present);
  EXPECT_EQ(plain.write_block("x", Values(5)), "block `x` has dimension 4, got 5 value(s)");
  EXPECT_EQ(plain.write_block("q", Values(1)), "unknown block `q`");
  EXPECT_EQ(plain.write_block("tau", Values(1)), "this solver has no `tau`");
  EXPECT_EQ(homogeneous.write_block("tau", Values(2)),
            "`tau` is a scalar; expected 1 value, got 2");
  // A value here is the error text, so this expects the edit of mu to be refused.
  EXPECT_TRUE(plain.set_mu(1.0).has_value());
  EXPECT_EQ(plain.block_names().size(), 4);
  EXPECT_EQ(homogeneous.read_block("kappa"), Values{1.0});
  // A snapshot taken with the scalars present does not fit a view without them, and the refusal
  // comes back as false.
  EXPECT_FALSE(plain.restore_snapshot(*homogeneous.snapshot()));
}

}  // namespace
}  // namespace tarsel::convex
