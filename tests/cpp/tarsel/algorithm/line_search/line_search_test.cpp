/*
 * Checks how a step length is chosen, from the judgement of single trial points up to whole
 * sequences of iterations. The filter and penalty acceptors are first tested alone with hand-made
 * measures. The backtracking search is then driven along dictated directions on a parabola, where
 * the letter of a step tells which mechanism accepted it. A stub acceptor that can refuse
 * everything exposes the fallbacks: the watchdog, soft restoration and giving up.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/captured_log.h"
#include "support/newton_solver.h"
#include "support/quadratic_nlp.h"
#include "support/scoped_environment.h"
#include "tarsel/algorithm/line_search/backtracking_line_search.h"
#include "tarsel/algorithm/line_search/filter_ls_acceptor.h"
#include "tarsel/algorithm/line_search/penalty_ls_acceptor.h"

namespace tarsel::testing {
namespace {

using Settings = BacktrackingLineSearch::Settings;

TEST(FilterLSAcceptor, JudgesATrialPointAgainstTheReference) {
  struct Case {
    const char* name;
    LineSearchReference reference;
    Measures trial;
    char verdict;  ///< The step's letter, or '-' for a rejection.
  };
  for (const Case& c : {
           // Near feasibility with a descent direction, φ itself must fall by at least 1e-8 · α ·
           // |dφ|, here 1e-8: a fall of 2e-8 passes, one of 1e-9 does not, even with θ at 0. For
           // the rises of φ, the limit grows with the reference: 2e6 is allowed from 100 but not
           // from 5.
           Case{"Armijo holds", {{1e-6, 1}, -1}, {1e-6, 1 - 2e-8}, 'f'},
           Case{"Armijo fails although θ falls", {{1e-6, 1}, -1}, {0, 1 - 1e-9}, '-'},
           Case{"θ falls", {{1, 1}, 1}, {0.5, 2}, 'h'},
           Case{"θ falls by less than the margin", {{1, 1}, 1}, {1 - 1e-6, 2}, '-'},
           Case{"φ falls", {{1, 1}, -0.5}, {2, 0.5}, 'h'},
           Case{"φ falls as promised", {{1, 1}, -2}, {2, 0.5}, 'f'},
           Case{"θ is too large", {{1, 1}, -2}, {2e4, 0}, '-'},
           Case{"φ rises fast", {{1, 100}, 1}, {0, 2e6}, 'h'},
           Case{"φ rises too fast", {{1, 100}, 1}, {0, 2e7}, '-'},
           Case{"a small φ rises too fast", {{1, 5}, 1}, {0, 2e6}, '-'},
       }) {
    // A new acceptor for each case, because the limits of θ are fixed by the first reference it
    // sees.
    FilterLSAcceptor acceptor;
    const bool accepted = acceptor.check_trial_point(1, c.reference, c.trial);
    // Asked for a letter only after an acceptance, since the update may also add to the filter.
    const char verdict =
        accepted ? acceptor.update_for_next_iteration(1, c.reference, c.trial) : '-';
    EXPECT_EQ(verdict, c.verdict) << c.name;
  }
}

TEST(FilterLSAcceptor, TheFirstSearchFixesTheLimitsOfTheta) {
  FilterLSAcceptor acceptor;
  // θ = 200 fixes the limits at 1e-4 · 200 = 0.02 and 1e4 · 200 = 2e6. Without descent the
  // smallest step is 0.05 · 1e-5.
  EXPECT_DOUBLE_EQ(acceptor.calculate_alpha_min({{200, 0}, 1}), 5e-7);
  acceptor.reset();
  // The limits survive `reset`: 0.03 lies above 0.02, so the switching rule adds no term, whereas
  // 0.01 below lies under it and brings in the powers 1.1 and 2.3.
  EXPECT_DOUBLE_EQ(acceptor.calculate_alpha_min({{0.03, 0}, -1e8}), 0.05 * 1e-8 * 0.03 / 1e8);
  EXPECT_DOUBLE_EQ(acceptor.calculate_alpha_min({{0.01, 0}, -1e8}),
                   0.05 * std::pow(0.01, 1.1) / std::pow(1e8, 2.3));
  const LineSearchReference reference{{1, 1}, 1};
  EXPECT_TRUE(acceptor.check_trial_point(1, reference, {1e6, 0}));
  EXPECT_FALSE(acceptor.check_trial_point(1, reference, {3e6, 0}));
  // A new factor replaces the limit of 2e6 that has just rejected 3e6.
  acceptor.set_theta_max_fact(1e8);
  EXPECT_TRUE(acceptor.check_trial_point(1, reference, {3e6, 0}));
}

TEST(FilterLSAcceptor, AFilterThatKeepsHoldingUpTheSearchIsEmptiedFiveTimes) {
  FilterLSAcceptor acceptor;
  const LineSearchReference reference{{5, 20}, 1};
  const auto searches_held_up = [&] {
    // The entry (1, 10) blocks the trial (1, 11), which improves neither measure, but not (0.5,
    // 11). Each round is thus a search that the filter held up once before it succeeded.
    acceptor.augment_filter({1, 10});
    int count = 0;
    while (count < 99 && !acceptor.check_trial_point(1, reference, {1, 11})) {
      EXPECT_TRUE(acceptor.check_trial_point(0.5, reference, {0.5, 11}));
      ++count;
    }
    return count;
  };
  // Five held-up searches in a row empty the filter. After five such resets it is left alone, so
  // the sixth count runs into the limit of 99.
  for (const int expected : {5, 5, 5, 5, 5, 99}) EXPECT_EQ(searches_held_up(), expected);
}

TEST(FilterLSAcceptor, TheOuterFilterIsAFrozenCopy) {
  FilterLSAcceptor acceptor;
  acceptor.augment_filter({1, 10});
  // The copy judges by the entry (1, 10) and by the given point (3, 4): a point must improve θ or
  // φ against both. So (2, 9) passes, (2, 11) fails against the entry and (3, 4) against itself.
  const OuterFilter outer = acceptor.outer_filter({.theta = 3, .phi = 4}).value();
  acceptor.reset();
  EXPECT_TRUE(outer.accepts({.theta = 2, .phi = 9}));
  EXPECT_TRUE(outer.accepts({.theta = 7, .phi = 3}));
  EXPECT_FALSE(outer.accepts({.theta = 2, .phi = 11}));
  EXPECT_FALSE(outer.accepts({.theta = 3, .phi = 4}));
}

TEST(PenaltyLSAcceptor, ThePenaltyGrowsUntilTheDirectionDescends) {
  // θ = 2, ∇φᵀΔ = −1 and ΔᵀWΔ = 4, so ν = 1/1.8 + 1e-4.
  RunState run({.x_bounds = {{}}, .f = {0, {-1}, {4}}, .c = {{2, {-2}}}}, {.x = {0}, .y_c = {0}});
  run.data.w = run.cq.curr_exact_hessian();
  PenaltyLSAcceptor acceptor;
  acceptor.init_this_line_search(run.cq, make_iterate({.x = {1}, .y_c = {0}}));
  const double nu = 1 / 1.8 + 1e-4;
  // The model predicts a fall of 2ν - 1 in φ + νθ, and a share of 1e-8 of it must be achieved. The
  // merit value starts at 2ν, so the two trials fall by 1.01 and 0.99 times the required amount.
  const double required = 1e-8 * (2 * nu - 1);
  EXPECT_TRUE(acceptor.check_trial_point(1, {}, {0, 2 * nu - 1.01 * required}));
  EXPECT_FALSE(acceptor.check_trial_point(1, {}, {0, 2 * nu - 0.99 * required}));

  acceptor.reset();
  acceptor.init_this_line_search(run.cq, make_iterate({.x = {0.25}, .y_c = {0}}));
  // For this shorter step -0.25 + 0.125 is negative, so ν need not grow. With the old ν the fall
  // of θ from 2 to 0 would outweigh a rise of 1e-5 in φ; the rejection shows that `reset` lowered
  // ν.
  EXPECT_FALSE(acceptor.check_trial_point(1, {}, {0, 1e-5}));
}

/// A line search on f = x²/2 from x = 1 along directions that the test dictates.
struct Parabola {
  explicit Parabola(
      const Settings& settings = {},
      std::unique_ptr<BacktrackingLSAcceptor> acceptor = std::make_unique<FilterLSAcceptor>())
      : line_search(settings, std::move(acceptor)) {}

  /// The letter of the step along `dx`, which is then taken.
  char step(double dx) {
    const bool found = line_search.find_acceptable_trial_point(
        run.data, run.cq, make_iterate({.x = {dx}}), run.nlp, nullptr, 1, 1);
    // The letter 'R' must appear exactly when no point was found; there is then no trial point to
    // accept.
    EXPECT_EQ(found, run.data.alpha_char != 'R');
    if (found) run.data.accept_trial_point();
    return run.data.alpha_char;
  }
  /// Overshoots, so that the step has to be halved once. It then goes from x to −x/2.
  char overshoot() { return step(-3 * x()); }
  double x() const { return run.data.curr->x->sum(); }

  // f is undefined for x above 50, which lets a long step fail without any bound or constraint.
  RunState run{{.x_bounds = {{}}, .f = {.curvature = {1}}, .f_undefined_above = 50},
               BlockValues{.x = {1}}};
  BacktrackingLineSearch line_search;
};

/// Rejects every point until it is told otherwise.
struct Refusing final : BacktrackingLSAcceptor {
  void reset() override {}
  double calculate_alpha_min(const LineSearchReference&) override { return 0; }
  bool check_trial_point(double, const LineSearchReference&, const Measures&) override {
    return relents;
  }
  char update_for_next_iteration(double, const LineSearchReference&, const Measures&) override {
    return 'h';
  }

  bool relents = false;
};

TEST(BacktrackingLineSearch, BacksAwayFromUndefinedAndWorsePoints) {
  Parabola parabola;
  parabola.run.data.curr = make_iterate({.x = {-1}});
  // The trials go to 127 and 63, which are undefined, then to 31, 15, 7, 3 and 1. The last of
  // these only equals the start in f, so the eighth trial, at 0, is the first to be accepted.
  EXPECT_EQ(parabola.step(128), 'f');
  EXPECT_EQ(parabola.run.data.ls_trials, 8);
  EXPECT_EQ(parabola.x(), 0);
}

TEST(BacktrackingLineSearch, GivesUpBelowTheSmallestStep) {
  // A factor of 0 switches soft restoration off; otherwise it would take this step, which reduces
  // the error.
  Parabola parabola({.soft_resto_pderror_reduction_factor = 0}, std::make_unique<Refusing>());
  EXPECT_EQ(parabola.step(-1), 'R');
  EXPECT_EQ(parabola.run.data.ls_trials, 40);
  // Forty trials halve the step 39 times. The acceptor's own minimum is 0, so the search itself
  // must stop.
  EXPECT_EQ(parabola.run.data.alpha_primal, 0x1p-39);
  EXPECT_FALSE(parabola.run.data.trial);
}

TEST(BacktrackingLineSearch, TheMultipliersTakeTheChosenStepLength) {
  using enum AlphaForY;
  for (const auto& [rule, expected] :
       {std::pair{Primal, 0.5}, {BoundMult, 0.25}, {Full, 1.0}, {Min, 0.25}, {Max, 0.5}}) {
    // y_c goes from 0 along 1, so its trial value is the step length itself. Accepting every trial
    // step bypasses the refusing acceptor.
    RunState run({.x_bounds = {{}}, .c = {{}}}, {.x = {0}, .y_c = {0}});
    BacktrackingLineSearch line_search({.alpha_for_y = rule, .accept_every_trial_step = true},
                                       std::make_unique<Refusing>());
    ASSERT_TRUE(line_search.find_acceptable_trial_point(
        run.data, run.cq, make_iterate({.x = {1}, .y_c = {1}}), run.nlp, nullptr, 0.5, 0.25));
    expect_entries(*run.data.trial->y_c, {expected});
  }
}

TEST(BacktrackingLineSearch, ASecondOrderCorrectionOvercomesTheMaratosEffect) {
  // Minimize 2·(‖x‖² − 1) − x₀ on the unit circle, from a point on it near the solution (1, 0).
  for (const bool corrected : {true, false}) {
    // With y_c = -1.5 the Hessian of the Lagrangian is 4 - 3 = 1 on the diagonal. The full step
    // follows the tangent and leaves the circle by about sin²(0.1) ≈ 0.01, which raises both θ and
    // φ although the step is good.
    RunState run({.x_bounds = {{}, {}}, .f = {-2, {-1}, {4, 4}}, .c = {{-1, {}, {2, 2}}}},
                 {.x = {std::cos(0.1), std::sin(0.1)}, .y_c = {-1.5}});
    run.data.w = run.cq.curr_exact_hessian();
    NewtonSolver newton;
    ASSERT_TRUE(newton.calculator.compute_search_direction(run.data, run.cq, run.nlp));
    BacktrackingLineSearch line_search({}, std::make_unique<FilterLSAcceptor>());
    ASSERT_TRUE(line_search.find_acceptable_trial_point(run.data, run.cq, *run.data.delta, run.nlp,
                                                        corrected ? &newton.calculator : nullptr, 1,
                                                        1));
    // The capital letter marks a corrected step. Without a calculator no correction can be
    // computed and the step is shortened instead.
    EXPECT_EQ(run.data.alpha_char, corrected ? 'F' : 'f');
    EXPECT_EQ(run.data.alpha_primal == 1, corrected);
    if (corrected) expect_entries(*run.data.trial->x, {1, 0}, 1e-3);
  }
}

TEST(BacktrackingLineSearch, TracesItsDecisionsOnRequest) {
  // Set before the search is constructed and run, as is the log capture, so that both cover its
  // whole life.
  const ScopedEnvironment environment("TARSEL_DBG_LS", "1");
  const CapturedLog log;
  Parabola().step(0);
  for (const char* line :
       {"DBG_LS alpha=1.000e0 theta=0.000e0 phi=5.000e-1 d_phi=0.000e0 theta_trial=0.000e0 "
        "phi_trial=5.000e-1 theta_max=1.000e4 rapid_inc_ok=true suff_progress_ok=true",
        "[TS_LS] iter=0 mu=1.000e-1 alpha=1.000e0 alpha_d=1.000e0 mode=h theta=0.000000e0 "
        "theta_trial=0.000000e0 phi=5.000000e-1 phi_trial=5.000000e-1 n_steps=0"}) {
    EXPECT_NE(log.text().find(line), std::string::npos) << log.text();
  }
}

TEST(Watchdog, GoesBackWhenThreeStepsOnTrustLeadNowhere) {
  Parabola parabola;
  std::string letters;
  for (int i = 0; i < 13; ++i) letters += parabola.overshoot();
  // Ten shortened steps in a row start the watchdog at x = 2⁻¹⁰. It then takes three full steps
  // unchecked, each mapping x to -2x, which gives -8 · 2⁻¹⁰.
  EXPECT_EQ(letters, "ffffffffffwww");
  EXPECT_EQ(parabola.x(), -8 * 0x1p-10);
  EXPECT_EQ(parabola.overshoot(), 'f');
  EXPECT_EQ(parabola.x(), -0x1p-11);
  // The search resumes at the saved point with the half step, as the full one has already been
  // tried; hence one trial and x = -2⁻¹¹.
  EXPECT_EQ(parabola.run.data.ls_trials, 1);
}

TEST(Watchdog, EndsWithAGoodPointAnUndefinedOneOrANewMu) {
  struct Case {
    double dx, mu, x;
  };
  // The watchdog starts at x = −0.5 along 1.5, and its first step leads to x = 1.
  for (const Case& c : {Case{-1.125, 0.1, -0.125}, Case{100, 0.1, 0.25}, Case{-3, 0.01, -0.5}}) {
    Parabola parabola({.watchdog_shortened_iter_trigger = 1});
    parabola.overshoot();
    ASSERT_EQ(parabola.overshoot(), 'w');
    parabola.run.data.mu = c.mu;
    EXPECT_EQ(parabola.step(c.dx), 'f');
    EXPECT_EQ(parabola.x(), c.x);
  }
}

TEST(Watchdog, SoftRestorationAfterAFailedRetryFollowsTheSavedDirection) {
  auto owner = std::make_unique<Refusing>();
  Refusing& acceptor = *owner;
  Parabola parabola({.watchdog_shortened_iter_trigger = 1, .watchdog_trial_iter_max = 1},
                    std::move(owner));
  acceptor.relents = true;
  parabola.step(62);  // Undefined, so it is halved and ends at 32.
  acceptor.relents = false;
  ASSERT_EQ(parabola.step(-8), 'w');
  // The retry starts from the saved x = 32 and is refused at each length. Soft restoration then
  // uses the saved -8 and reaches 24; the direction 1 of this call would have increased the error.
  EXPECT_EQ(parabola.step(1), 's');
  EXPECT_EQ(parabola.x(), 24);
}

TEST(SoftRestoration, LastsWhileTheErrorFallsAndAtMostTenMoreIterations) {
  auto owner = std::make_unique<Refusing>();
  Refusing& acceptor = *owner;
  Parabola parabola({}, std::move(owner));
  std::string letters;
  for (int i = 0; i < 13; ++i) letters += parabola.step(-parabola.x() / 2);
  // One step enters the phase and ten more may follow; the twelfth call gives up, and the next one
  // enters it afresh.
  EXPECT_EQ(letters, "sssssssssssRs");
  EXPECT_EQ(parabola.step(1), 'R');
  // Inside the phase a step that does not reduce the error fails at once, with no backtracking.
  EXPECT_EQ(parabola.run.data.ls_trials, 0);
  EXPECT_EQ(parabola.step(-parabola.x() / 2), 's');
  acceptor.relents = true;
  // 'S' marks the step that leaves the phase because the acceptor is content again; the next one
  // is ordinary.
  EXPECT_EQ(parabola.step(1), 'S');
  EXPECT_EQ(parabola.step(1), 'h');
}

}  // namespace
}  // namespace tarsel::testing
