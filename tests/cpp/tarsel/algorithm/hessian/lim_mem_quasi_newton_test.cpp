/*
 * Checks limited-memory approximations of the Hessian against small dense matrices that the tests
 * compute independently. A walk along given steps feeds the updater one iterate at a time, and the
 * resulting operator is then read back column by column. The BFGS reference replays the newest
 * steps on a dense 3×3 matrix, while the other references are plain diagonals.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "support/quadratic_nlp.h"
#include "tarsel/algorithm/hessian/lim_mem_quasi_newton_updater.h"

namespace tarsel::testing {
namespace {

using enum LimMemUpdateType;
using Dense = std::array<Values, 3>;

double dot(const Values& a, const Values& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

Dense diagonal(const Values& d) { return {{{d[0], 0, 0}, {0, d[1], 0}, {0, 0, d[2]}}}; }

Values times(const Dense& b, const Values& s) { return {dot(b[0], s), dot(b[1], s), dot(b[2], s)}; }

/// The textbook BFGS update with Powell's damping.
void update_bfgs(Dense& b, const Values& s, Values y) {
  const Values bs = times(b, s);
  const double sbs = dot(s, bs);
  // Damping keeps s·y positive: where it is below 0.2·sᵀBs, θ is chosen so that the mixed y gives
  // exactly 0.2·sᵀBs. With sᵀBs = 1 and s·y = 0, θ = 0.8 and the new s·y is 0.2.
  const double theta = dot(s, y) >= 0.2 * sbs ? 1 : 0.8 * sbs / (sbs - dot(s, y));
  for (int i = 0; i < 3; ++i) y[i] = theta * y[i] + (1 - theta) * bs[i];
  for (int i = 0; i < 3; ++i) {
    // `bs` and `sbs` were taken before the loop, so changing `b` in place does not disturb them.
    for (int j = 0; j < 3; ++j) b[i][j] += y[i] * y[j] / dot(s, y) - bs[i] * bs[j] / sbs;
  }
}

/// Walks from 0 by `steps` on a problem whose Lagrangian has the Hessian diag(`hessian`), in part
/// through its constraints, and compares the last approximation with `expected`.
void expect_approximation(const LimMemQuasiNewtonUpdater::Settings& settings, const Values& hessian,
                          const std::vector<Values>& steps, const Dense& expected) {
  // The curvatures yield `hessian` only with y_c = 2 and y_d = -1: 2 · hessian[1]/2 and -1 ·
  // -hessian[2].
  RunState run({.x_bounds = {{}, {}, {}},
                .f = {.curvature = {hessian[0]}},
                .c = {{.curvature = {0, hessian[1] / 2}}},
                .d = {{.curvature = {0, 0, -hessian[2]}}},
                .d_bounds = {{}}});
  LimMemQuasiNewtonUpdater updater(settings);
  BlockValues point{.x = {0, 0, 0}, .s = {0}, .y_c = {9}, .y_d = {9}};
  const auto visit = [&] {
    run.data.curr = make_iterate(point);
    updater.update_hessian(run.data, run.cq);
  };
  visit();
  // The multipliers change after the first visit, so a gradient at a later point that was still
  // weighted with 9 would give the wrong curvature.
  point.y_c = {2};
  point.y_d = {-1};
  for (const Values& step : steps) {
    for (int i = 0; i < 3; ++i) point.x[i] += step[i];
    visit();
  }
  for (int j = 0; j < 3; ++j) {
    DenseVector column(3);
    // Multiplying by a unit vector extracts column j. Comparing it with row `expected[j]` works
    // because the expected matrices are symmetric.
    run.data.w->mult_vector(1, DenseVector(diagonal({1, 1, 1})[j]), 0, column);
    expect_entries(column, expected[j], 1e-11);
  }
}

TEST(LimMemQuasiNewtonUpdater, BfgsEqualsTheDenseUpdatesOfTheNewestPairs) {
  const Values hessian{1, 3, 40};  // Spread enough for the first steps to need damping.
  const std::vector<Values> steps{{1, 0.5, 0}, {1, -1, 0.125}, {0, 1, 0.25}, {0.5, 0.5, 1}};
  const Values last_y = times(diagonal(hessian), steps.back());
  // The dense matrix starts from y·y / s·y of the newest pair, here 1602.5 / 41 ≈ 39.1, whatever
  // the history length.
  const double sigma = dot(last_y, last_y) / dot(steps.back(), last_y);
  for (const int history : {1, 3, 4}) {
    Dense b = diagonal({sigma, sigma, sigma});
    for (auto s = steps.end() - history; s != steps.end(); ++s) {
      update_bfgs(b, *s, times(diagonal(hessian), *s));
    }
    expect_approximation({.max_history = history}, hessian, steps, b);
  }
}

// On a quadratic, SR1 reproduces the Hessian after three independent steps, including its negative
// eigenvalue, which BFGS could not represent.
TEST(LimMemQuasiNewtonUpdater, Sr1RecoversAnIndefiniteHessianFromIndependentSteps) {
  expect_approximation({.update_type = Sr1}, {2, -3, 5}, {{1, 0.25, 0}, {1, -1, 1}, {0, 1, 0.25}},
                       diagonal({2, -3, 5}));
}

// The cases are no step at all, a step of length zero, a step with s·y = -3, and a history of
// length 0.
TEST(LimMemQuasiNewtonUpdater, StaysTheIdentityWithoutAUsablePair) {
  const Dense identity = diagonal({1, 1, 1});
  expect_approximation({}, {2, 3, 4}, {}, identity);
  expect_approximation({}, {2, 3, 4}, {{0, 0, 0}}, identity);
  expect_approximation({}, {2, -3, 4}, {{0, 1, 0}}, identity);
  expect_approximation({.max_history = 0}, {2, 3, 4}, {{1, 1, 1}}, identity);
}

}  // namespace
}  // namespace tarsel::testing
