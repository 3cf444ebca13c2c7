/*
 * Builds small optimization problems as `Formulas`, the input of `FormulaProblem`.
 * `known_problems` gathers those with a known minimizer into one table that mixes free, bounded
 * and fixed variables with equalities and ranges. The infeasible circle stays out of the table,
 * since it has no solution.
 */
#pragma once

#include <string>
#include <vector>

#include "support/formula_problem.h"

namespace tarsel::testing {

/// Hock and Schittkowski's problem 71: bounds, an inequality and an equality, all nonconvex.
inline Formulas hs71() {
  return {
      .objective = [](Variables x) { return x[0] * x[3] * (x[0] + x[1] + x[2]) + x[2]; },
      .start = {1, 5, 5, 1},
      .rows = {{[](Variables x) { return x[0] * x[1] * x[2] * x[3]; }, {.lower = 25}},
               {[](Variables x) {
                  return square(x[0]) + square(x[1]) + square(x[2]) + square(x[3]);
                },
                {40, 40}}},
      .bounds = {{1, 5}, {1, 5}, {1, 5}, {1, 5}},
  };
}

inline Formulas rosenbrock() {
  // The objective is 24.2 at the start and 0 at its minimizer (1, 1).
  return {
      .objective = [](Variables x) { return 100 * square(x[1] - x[0] * x[0]) + square(1 - x[0]); },
      .start = {-1.2, 1}};
}

/// The point of the line x₀ + x₁ = 2 nearest to the origin, with `weight` times its squared norm
/// as the objective. The multiplier is −2·weight.
inline Formulas nearest_on_line(double weight = 1.0) {
  // Captures `weight` by value, because the formula outlives this call.
  return {.objective = [=](Variables x) { return weight * (square(x[0]) + square(x[1])); },
          .start = {3, 1},
          .rows = {{[](Variables x) { return x[0] + x[1]; }, {2, 2}}}};
}

/// x₀² + x₁² + 1 = 0.
inline Formulas infeasible_circle() {
  // The row is 6 at the start and at least 1 everywhere, so it never reaches 0.
  return {.objective = [](Variables x) { return x[0] + x[1]; },
          .start = {1, 2},
          .rows = {{[](Variables x) { return square(x[0]) + square(x[1]) + 1; }, {0, 0}}}};
}

struct KnownProblem {
  std::string name;
  Formulas formulas;
  std::vector<double> minimizer;
};

inline std::vector<KnownProblem> known_problems() {
  // Lowest at (2, −2), a point that the bounds, ranges and fixed values below all rule out.
  const Formula from_two = [](Variables x) { return square(x[0] - 2) + square(x[1] + 2); };
  const Formula circle = [](Variables x) { return square(x[0]) + square(x[1]); };
  const Formula sum = [](Variables x) { return x[0] + x[1]; };
  const Formula difference = [](Variables x) { return x[0] - x[1]; };
  // In "ranges", (2, −2) has difference 4 and sum 0, so the ends 2 and 1 hold and give (1.5,
  // −0.5). In "curved constraint" the objective equals −x₀ on the circle, hence (1, 0); its start
  // (0.8, 0.6) already lies on the circle.
  return {
      {"unconstrained", rosenbrock(), {1, 1}},
      {"equality", nearest_on_line(), {1, 1}},
      {"steep objective", nearest_on_line(1e4), {1, 1}},
      {"hs71", hs71(), {1.0, 4.74299964, 3.82114998, 1.37940829}},
      {"bounds", {from_two, {0, 0}, {}, {{.upper = 1}, {.lower = -1}}}, {1, -1}},
      {"ranges", {from_two, {0, 0}, {{difference, {-1, 2}}, {sum, {1, 3}}}}, {1.5, -0.5}},
      {"fixed variable", {from_two, {0, 0}, {{sum, {.lower = 4}}}, {{3, 3}}}, {3, 1}},
      {"all fixed", {from_two, {0, 0}, {}, {{3, 3}, {1, 1}}}, {3, 1}},
      {"curved constraint",
       {[=](Variables x) { return 2 * (circle(x) - 1) - x[0]; }, {0.8, 0.6}, {{circle, {1, 1}}}},
       {1, 0}},
  };
}

}  // namespace tarsel::testing
