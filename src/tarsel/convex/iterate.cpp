#include "tarsel/convex/iterate.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tarsel::convex {

HsdeIterate::HsdeIterate(const ConicModel& model)
    : x(model.problem.n), y(model.problem.m_eq()), z(model.cone.identity()), s(z) {}

HsdeIterate self_dual_start(const ConicModel& model) {
  HsdeIterate start(model);
  if (!model.cone.is_orthant()) return start;
  double largest = 0.0;
  for (const double h : model.problem.h) {
    if (std::isfinite(h)) largest = std::max(largest, h);
  }
  // Far below any right-hand side that a row at unit norm can hold, and 1/ρ stays finite.
  constexpr double kSmallestLevel = 1e-150;
  const double level = std::clamp(2.0 * largest, kSmallestLevel, 1.0);
  if (!(largest > 0.0) || level == 1.0) return start;
  std::ranges::fill(start.s, level);
  std::ranges::fill(start.z, 1.0 / level);
  return start;
}

void HsdeIterate::add(double alpha, const HsdeIterate& step) {
  axpy(alpha, step.x, x);
  axpy(alpha, step.y, y);
  axpy(alpha, step.z, z);
  axpy(alpha, step.s, s);
  tau += alpha * step.tau;
  kappa += alpha * step.kappa;
}

double complementarity_after(const HsdeIterate& iterate, double alpha_primal, double alpha_dual,
                             const Direction& direction) {
  double sum = 0.0;
  for (std::size_t i = 0; i < iterate.s.size(); ++i) {
    sum += (iterate.s[i] + alpha_primal * direction.s[i]) *
           (iterate.z[i] + alpha_dual * direction.z[i]);
  }
  return sum;
}

ConvexResult make_result(const ConvexProblem& problem, HsdeIterate iterate, ConvexStatus status,
                         std::uint64_t iters, std::vector<ConvexIterRecord> history) {
  if (iterate.tau != 0.0 && !std::isnan(iterate.tau)) {
    for (std::vector<double>* block : {&iterate.x, &iterate.y, &iterate.z}) {
      scale(1.0 / iterate.tau, *block);
    }
  }
  const double objective = problem.objective(iterate.x);
  return {.x = std::move(iterate.x),
          .y = std::move(iterate.y),
          .z = std::move(iterate.z),
          .z_lb = std::vector<double>(problem.n),
          .z_ub = std::vector<double>(problem.n),
          .iterates = std::move(history),
          .obj = objective,
          .iters = iters,
          .status = status};
}

HsdeIterate on_active_bounds(const ConicModel& model, HsdeIterate at, double tol) {
  const ConvexProblem& problem = model.problem;
  for (std::size_t i = 0; i < problem.m_ineq(); ++i) {
    const auto first = static_cast<std::size_t>(model.G.starts[i]);
    if (static_cast<std::size_t>(model.G.starts[i + 1]) != first + 1) continue;
    const double g = model.G.values[first];
    if (!(g != 0.0) || !(at.z[i] > at.s[i])) continue;
    const auto j = static_cast<std::size_t>(model.G.cols[first]);
    const double on_bound = at.tau * problem.h[i] / g;
    const double size = std::max(std::abs(problem.h[i]), std::abs(g) * std::abs(at.x[j])) / at.tau;
    if (std::abs(g * (at.x[j] - on_bound)) <= tol * std::max(size, 1.0) * at.tau) {
      at.x[j] = on_bound;
    }
  }
  return at;
}

}  // namespace tarsel::convex
