/*
 * Checks how the barrier parameter μ is chosen: by monotone decrease, by the adaptive strategy
 * with its fallback, and by the oracles that propose a value. Strategies run on a one-variable
 * problem whose errors can be read off x and z, and each result is stored in the shared state,
 * where the next update finds it. The oracles are compared with real Newton steps on a problem
 * with bounds of each kind, and the formulas beneath them with plain numbers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <utility>

#include "support/captured_log.h"
#include "support/newton_solver.h"
#include "support/quadratic_nlp.h"
#include "support/scoped_environment.h"
#include "tarsel/algorithm/mu/adaptive_mu_update.h"
#include "tarsel/algorithm/mu/loqo_mu_oracle.h"
#include "tarsel/algorithm/mu/monotone_mu_update.h"
#include "tarsel/algorithm/mu/probing_mu_oracle.h"

namespace tarsel::testing {
namespace {

constexpr MuRange kWideRange{1e-11, 1e5};

/// Minimize x subject to x ≥ 0. With z = 1 the point x solves the barrier problem for μ = x.
struct HalfLine : RunState {
  explicit HalfLine(double x) : RunState({.x_bounds = {{.lower = 0}}, .f = {0, {1}}}) { go_to(x); }

  // The dual infeasibility is |1 - z| and the single complementarity product is x·z, so the two
  // arguments control both errors.
  void go_to(double x, double z = 1) { data.curr = make_iterate({.x = {x}, .z_l = {z}}); }
  double update(MuUpdate& strategy) {
    // The result is written back to `data.mu`, on which the next update builds. No search
    // direction calculator is passed.
    return data.mu = strategy.update_barrier_parameter(data, cq, nlp, nullptr);
  }
};

TEST(MonotoneMuUpdate, LowersMuWhileItsBarrierProblemIsSolved) {
  struct Case {
    const char* name;
    MonotoneMuUpdate::Settings settings;
    double x;
    bool tiny_step;
    double mu;
  };
  // A barrier problem counts as solved when its error |x - μ| is at most 10μ. From μ = 0.1, x = 2
  // fails with 1.9 > 1, while x = 0.5 passes and gives min(0.2 · 0.1, 0.1^1.5) = 0.02. For x = 0.1
  // the test passes again at 0.02, so μ falls further to 0.02^1.5 ≈ 0.0028 unless fast decrease is
  // off.
  for (const Case& c : {
           Case{"unsolved", {}, 2, false, 0.1},
           Case{"linear", {}, 0.5, false, 0.02},
           Case{"then superlinear", {}, 0.1, false, std::pow(0.02, 1.5)},
           Case{"once only", {.mu_allow_fast_monotone_decrease = false}, 0.1, false, 0.02},
           Case{"floor of the tolerance", {}, 1e-12, false, 1e-8 / 11},
           Case{"floor of the target", {.mu_target = 1e-3}, 1e-12, false, 1e-3},
           Case{"tiny step", {}, 2, true, 0.02},
           Case{"kept", {.keep_mu_once = true}, 0.1, false, 0.1},
           Case{"default cap", {.mu_init = 1e7, .mu_max = -1}, 1e9, false, 1e5},
       }) {
    SCOPED_TRACE(c.name);
    HalfLine run(c.x);
    MonotoneMuUpdate strategy(c.settings);
    // Must come before the first update, as it puts the initial μ, with its cap applied, into the
    // state.
    strategy.initialize(run.data);
    run.data.tiny_step_flag = c.tiny_step;
    EXPECT_DOUBLE_EQ(run.update(strategy), c.mu);
    EXPECT_DOUBLE_EQ(run.data.tau, std::max(0.99, 1 - c.mu));
    // The update consumes the flag, so one tiny step lowers μ once.
    EXPECT_FALSE(run.data.tiny_step_flag);
  }
}

TEST(LoqoMuOracle, CentersMoreTheMoreTheProductsSpread) {
  // With ξ as the last argument, the result is the average times 0.1 · min(0.05 · (1 - ξ)/ξ, 2)³,
  // clamped to the range. ξ = 0.1 gives 0.1 · 0.45³ = 0.0091125, and ξ = 0 hits the cap of 2,
  // which gives 0.8 · 2 = 1.6.
  EXPECT_EQ(loqo_mu_oracle(kWideRange, 2, 1), kWideRange.min);
  EXPECT_DOUBLE_EQ(loqo_mu_oracle(kWideRange, 2, 0.1), 2 * 0.0091125);
  EXPECT_DOUBLE_EQ(loqo_mu_oracle(kWideRange, 2, 0), 1.6);
  EXPECT_EQ(loqo_mu_oracle({0, 1}, 2, 0), 1);
  // A range whose minimum exceeds its maximum has no valid answer.
  EXPECT_THROW(std::ignore = loqo_mu_oracle({2, 1}, 2, 0), base::InternalError);
}

TEST(AdaptiveMuUpdate, FallsBackToMonotoneDecreaseUntilThereIsProgressAgain) {
  using enum AdaptiveMuGlobalization;
  for (const AdaptiveMuGlobalization kind : {KktError, ObjConstrFilter}) {
    HalfLine run(1);
    AdaptiveMuUpdate strategy({.globalization = {.kind = kind, .kkterror_red_iters = 1}});
    strategy.initialize(run.data);
    EXPECT_EQ(run.update(strategy), 1e-11);  // A single product is perfectly centered.
    run.go_to(2);
    // The error has grown, so monotone mode begins at 0.8 times the average product of 2. Each
    // later call divides μ by 5 while the barrier error is at most 10μ; at 0.064 it is 1.936 >
    // 0.64, so μ stays.
    EXPECT_DOUBLE_EQ(run.update(strategy), 1.6);
    EXPECT_DOUBLE_EQ(run.update(strategy), 0.32);
    EXPECT_DOUBLE_EQ(run.update(strategy), 0.064);
    EXPECT_DOUBLE_EQ(run.update(strategy), 0.064);
    run.go_to(1e-3);
    // The smaller error counts as progress and brings free mode back, where τ is one minus the
    // error of 1e-3.
    EXPECT_EQ(run.update(strategy), 1e-11);
    EXPECT_DOUBLE_EQ(run.data.tau, 0.999);
  }
}

TEST(AdaptiveMuUpdate, ATinyStepEndsFreeModeAndMayBringBackTheLastIterate) {
  using enum AdaptiveMuGlobalization;
  // 0.8 is 0.8 times the product at x = 1, which shows that the previous iterate was restored; x =
  // 0.5 would have given 0.4. A strategy that never enters monotone mode keeps the oracle's
  // answer.
  for (const auto& [kind, mu] : {std::pair{ObjConstrFilter, 0.8}, {NeverMonotoneMode, 1e-11}}) {
    HalfLine run(1);
    AdaptiveMuUpdate strategy(
        {.globalization = {.kind = kind}, .adaptive_mu_restore_previous_iterate = true});
    strategy.initialize(run.data);
    run.update(strategy);
    run.go_to(0.5);
    run.data.tiny_step_flag = true;
    EXPECT_EQ(run.update(strategy), mu);
    EXPECT_FALSE(run.data.tiny_step_flag);
  }
}

TEST(AdaptiveMuUpdate, TheSafeguardKeepsMuUpWithTheInfeasibility) {
  HalfLine run(1);
  AdaptiveMuUpdate strategy({.adaptive_mu_safeguard_factor = 0.5});
  strategy.initialize(run.data);
  run.go_to(1, 5);
  // The dual infeasibility of 4 serves as the reference, so μ is at least 0.5 · 4/4. With z = 2 it
  // falls to 1, and the bound becomes 0.5 · 1/4 = 0.125.
  EXPECT_EQ(run.update(strategy), 0.5);
  run.go_to(0.5, 2);
  EXPECT_EQ(run.update(strategy), 0.125);
}

TEST(AdaptiveMuUpdate, AsksForRestorationInsteadOfProbingAHopelessIterate) {
  HalfLine run(1);
  AdaptiveMuUpdate strategy(
      {.mu_oracle = MuOracle::Probing,
       .globalization = {.kind = AdaptiveMuGlobalization::NeverMonotoneMode}});
  strategy.initialize(run.data);
  // The rows share one strategy, so their order matters: a large product is tolerated at the start
  // and right after a request. In between, 1e4 against μ = 1e-6 is still accepted and 2e8 is not.
  const struct {
    const char* name;
    double complementarity;
    bool hopeless;
  } iterates[] = {
      {"large start", 1e6, false},           {"far above mu, but falling", 1, false},
      {"at the limit", 1e4, false},          {"beyond the limit", 2e8, true},
      {"after the restoration", 2e8, false},
  };
  for (const auto& iterate : iterates) {
    SCOPED_TRACE(iterate.name);
    run.go_to(iterate.complementarity);
    run.data.mu = 1e-6;
    EXPECT_EQ(run.update(strategy) == 1e-6, iterate.hopeless);
    // Clears the request as well, so that the next row starts without it.
    EXPECT_EQ(std::exchange(run.data.restoration_requested, false), iterate.hopeless);
  }
}

TEST(GoldenSection, FindsTheMinimumInsideOrAtEitherEnd) {
  for (const double target : {0.5, 1.7, 3.1, 9.0}) {
    int evaluations = 0;
    const auto q = [&](double sigma) {
      ++evaluations;
      return 1 + std::abs(sigma - target);
    };
    // The value at 1 is supplied and the one at 4 is left open. Targets outside [1, 4] must return
    // the end itself, exactly; inside, an error of 0.03 is allowed.
    const double found = golden_section_search(q, {1, 1 + std::abs(1 - target)}, {4, {}}, {});
    const double best = std::clamp(target, 1.0, 4.0);
    EXPECT_NEAR(found, best, best == target ? 0.03 : 0);
    EXPECT_LE(evaluations, 11);
  }
  // On a flat function the lower end wins the tie.
  EXPECT_EQ(golden_section_search([](double) { return 0.0; }, {1, {}}, {4, 0.0}, {}), 1);
}

TEST(QualityFunction, WeighsItsTermsByTheChosenNorm) {
  using enum QualityFunctionNormType;
  using enum QualityFunctionCentrality;
  // These are sums of 64, 36 and 8 over 16, 9 and 4 entries. The step lengths 0.5 (primal) and
  // 0.75 (dual) leave factors of 0.5 and 0.25, so the one-norm gives 0.25 · 64/16 + 0.5 · 36/9 +
  // 8/4.
  const QualityFunctionAggregates aggregates{64, 36, 8, 16, 9, 4};
  const auto q = [&](const QualityFunction::Settings& settings) {
    return quality_function_value(settings, 0.5, 0.75, 0.5, aggregates);
  };
  EXPECT_EQ(q({OneNorm}), 1 + 2 + 2);
  EXPECT_EQ(q({TwoNormSquared}), 0.25 + 1 + 2);
  EXPECT_EQ(q({TwoNorm}), 4 + 6 + 4);
  EXPECT_EQ(q({MaxNorm}), 16 + 18 + 8);
  EXPECT_DOUBLE_EQ(q({OneNorm, Log}), 5 + 2 * std::log(2));
  EXPECT_EQ(q({OneNorm, Reciprocal}), 5 + 4);
  EXPECT_EQ(q({OneNorm, CubedReciprocal}), 5 + 16);
  // The balancing term is the cube of the excess of the larger infeasibility over the
  // complementarity: (18 - 8)³.
  EXPECT_EQ(q({MaxNorm, None, true}), 42 + 1000);
  // A full step makes the infeasibility terms vanish even for an infinite sum or a count of 0,
  // where 0 · ∞ or 0/0 would give NaN.
  EXPECT_EQ(quality_function_value({}, 1, 1, 1, {base::kInfinity, 0, 8, 1, 0, 4}), 2);
}

struct Oracles : ::testing::Test, RunState {
  Oracles() : RunState(model_with_every_bound(), interior_point()) {
    // The Newton direction needs this matrix, so it is set before a test computes one.
    data.w = cq.curr_exact_hessian();
  }

  /// The products after the longest step along the Newton direction for this μ.
  Values products_after_newton_step(double mu, double tau) {
    data.mu = mu;
    EXPECT_TRUE(newton.calculator.compute_search_direction(data, cq, nlp));
    alpha_primal = cq.primal_frac_to_the_bound(tau, *data.delta);
    alpha_dual = cq.dual_frac_to_the_bound(tau, *data.delta);
    // The constraint multipliers get step length 0, as the products do not depend on them.
    data.trial = trial_point(*data.curr, *data.delta, alpha_primal, 0, alpha_dual);
    Values products;
    for (const BoundKind kind : kBoundKinds) {
      for (const double product : read_flat(cq.trial_compl(kind))) products.push_back(product);
    }
    return products;
  }

  NewtonSolver newton;
  double alpha_primal = 0;
  double alpha_dual = 0;
};

TEST_F(Oracles, ProbingCubesWhatTheAffineStepLeaves) {
  const double average = cq.curr_avrg_compl();
  // With μ = 0 and τ = 1 this is the pure affine step. `left` is the share of the average over the
  // 7 products that remains after it; a share of 0.1 would give μ = 0.001 · average.
  const double left = DenseVector(products_after_newton_step(0, 1)).sum() / 7 / average;
  const auto mu = ProbingMuOracle(100).calculate_mu(kWideRange, data, cq, nlp, newton.calculator);
  EXPECT_NEAR(mu.value(), left * left * left * average, 1e-10);
}

TEST_F(Oracles, TheQualityFunctionPredictsTheNewtonStepAndIsMinimized) {
  const QualityFunctionMuOracle oracle({});
  const double average = cq.curr_avrg_compl();
  const double mu = oracle.calculate_mu(kWideRange, data, cq, nlp, newton.calculator).value();
  QualityFunction q({}, data, cq);
  const double best = q(mu / average);
  for (const double sigma : {1e-6, 0.01, 0.1, 0.3, 0.6, 1.0, 3.0}) {
    const double norm = DenseVector(products_after_newton_step(sigma * average, data.tau)).nrm2();
    // A Newton step scales the linear infeasibilities by one minus the step length. 72.75 and
    // 13.25 are their squared norms at the starting point, averaged over 6 and 3 entries.
    const double dual = std::pow(1 - alpha_dual, 2) * 72.75 / 6;
    const double primal = std::pow(1 - alpha_primal, 2) * 13.25 / 3;
    EXPECT_NEAR(q(sigma), dual + primal + norm * norm / 7, 1e-9);
    // The golden section search stops at a tolerance, so the minimum may be missed by one percent.
    EXPECT_LE(best, 1.01 * q(sigma));
  }
}

TEST_F(Oracles, TraceTheirWorkOnRequest) {
  const ScopedEnvironment result("TARSEL_DBG_QF", "");
  const ScopedEnvironment evaluations("TARSEL_DBG_QF_AGGR", "");
  const ScopedEnvironment sweep("TARSEL_DBG_QF_SWEEP", "+0");
  const ScopedEnvironment modes("TARSEL_DBG_AMU", "");
  const CapturedLog log;
  AdaptiveMuUpdate strategy({});
  for (int call = 0; call < 2; ++call) {
    std::ignore = strategy.update_barrier_parameter(data, cq, nlp, &newton.calculator);
  }
  for (const char* text : {"[QF] iter=0 curr_mu=1.000e-1 avrg_compl=3.357e0 sigma=",
                           "σ_range=[1.000e-6,1.000e2]", "[QF_SWEEP] σ=1.000000e-2 q=",
                           "[QF_AGGR] σ=9.900000e-1 α_pri=", "n_dual=6 n_pri=3 n_comp=7",
                           "| filter=[(5.5, 2.125, 0)] | force_no_progress=false tiny=false"}) {
    EXPECT_NE(log.text().find(text), std::string::npos) << text;
  }
}

TEST_F(Oracles, AnswerTheSmallestMuWhenEveryMultiplierIsZero) {
  // With zero multipliers the average product is 0, so no ratio to it can be formed and the
  // oracles must answer without dividing by it.
  for (const BoundKind kind : kBoundKinds) {
    SharedVector& multiplier = data.curr->multiplier(kind);
    multiplier = std::make_shared<DenseVector>(multiplier->dim(), 0.0);
  }
  PdSearchDirCalc& calculator = newton.calculator;
  EXPECT_EQ(ProbingMuOracle(100).calculate_mu(kWideRange, data, cq, nlp, calculator), 1e-11);
  EXPECT_EQ(QualityFunctionMuOracle({}).calculate_mu(kWideRange, data, cq, nlp, calculator), 1e-11);
}

}  // namespace
}  // namespace tarsel::testing
