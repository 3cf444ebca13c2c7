#include "tarsel/convex/iterate.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <utility>

#include "base/extrema.h"

namespace tarsel::convex {

HsdeIterate::HsdeIterate(const ConicModel& model)
    : x(model.problem.n), y(model.problem.m_eq()), z(model.cone.identity()), s(z) {}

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

namespace {

/// Moves onto its bound each variable that a row of its own holds there (see `on_active_bounds`)
/// and marks it in `fixed`.
void move_onto_bounds(const ConicModel& model, HsdeIterate& at, double tol,
                      std::vector<char>& fixed) {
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
      fixed[j] = 1;
    }
  }
}

/// The rows that the point is to hold exactly, restricted to the variables that are not fixed,
/// each divided by its Euclidean norm there, and what they miss by at x: the equality rows and
/// the inequality rows of more than one entry whose multiplier exceeds their slack.
struct HeldRows {
  SparseRows rows;
  std::vector<double> missed;
  /// The largest row's terms at x, Σ_j |m_ij·x_j| + |τ·rhs_i|, over its norm.
  double terms = 0.0;
};

HeldRows held_rows(const ConicModel& model, const HsdeIterate& at, const std::vector<char>& fixed) {
  HeldRows held;
  const auto take = [&](const SparseRows& M, std::size_t i, double rhs) {
    const auto begin = static_cast<std::size_t>(M.starts[i]);
    const auto end = static_cast<std::size_t>(M.starts[i + 1]);
    double missed = at.tau * rhs;
    double terms = std::abs(missed);
    double norm = 0.0;
    for (std::size_t k = begin; k < end; ++k) {
      const auto j = static_cast<std::size_t>(M.cols[k]);
      missed -= M.values[k] * at.x[j];
      terms += std::abs(M.values[k] * at.x[j]);
      if (fixed[j] == 0) norm = std::hypot(norm, M.values[k]);
    }
    if (!(norm > 0.0) || !std::isfinite(norm) || !std::isfinite(missed)) return;
    held.terms = std::max(held.terms, terms / norm);
    for (std::size_t k = begin; k < end; ++k) {
      const auto j = static_cast<std::size_t>(M.cols[k]);
      if (fixed[j] == 0) held.rows.add(j, M.values[k] / norm);
    }
    held.rows.close_row();
    held.missed.push_back(missed / norm);
  };
  const ConvexProblem& problem = model.problem;
  for (std::size_t i = 0; i < problem.m_eq(); ++i) take(model.A, i, problem.b[i]);
  for (std::size_t i = 0; i < problem.m_ineq(); ++i) {
    const bool single = model.G.starts[i + 1] - model.G.starts[i] <= 1;
    if (!single && at.z[i] > at.s[i]) take(model.G, i, problem.h[i]);
  }
  return held;
}

/// The shortest d with M·d = r in the least-squares sense, by conjugate gradients on the normal
/// equations from d = 0, kept at the smallest ‖r − M·d‖∞ met. They stop where that is at the
/// rounding of `terms`, or has not fallen for a while.
std::vector<double> least_squares_step(const SparseRows& M, ConstSlice r, std::size_t n,
                                       double terms) {
  constexpr int kMostPasses = 500;
  constexpr int kPatience = 20;
  const double attainable = std::numeric_limits<double>::epsilon() * terms;
  const std::size_t m = r.size();
  std::vector<double> d(n);
  std::vector<double> best(n);
  std::vector<double> residual(r.begin(), r.end());
  std::vector<double> gradient(n);
  std::vector<double> direction(n);
  std::vector<double> image(m);
  const auto transposed = [&](ConstSlice v, Slice out) {
    std::ranges::fill(out, 0.0);
    for (std::size_t i = 0; i < m; ++i) {
      for (auto k = static_cast<std::size_t>(M.starts[i]);
           k < static_cast<std::size_t>(M.starts[i + 1]); ++k) {
        out[static_cast<std::size_t>(M.cols[k])] += M.values[k] * v[i];
      }
    }
  };
  transposed(residual, gradient);
  direction = gradient;
  double gamma = dot(gradient, gradient);
  double smallest = base::norm_inf(residual);
  int since_best = 0;
  for (int pass = 0;
       pass < kMostPasses && gamma > 0.0 && smallest > attainable && since_best < kPatience;
       ++pass) {
    for (std::size_t i = 0; i < m; ++i) image[i] = M.row_dot(i, direction);
    const double curvature = dot(image, image);
    if (!(curvature > 0.0) || !std::isfinite(curvature)) break;
    const double alpha = gamma / curvature;
    axpy(alpha, direction, d);
    axpy(-alpha, image, residual);
    const double size = base::norm_inf(residual);
    ++since_best;
    if (size < smallest) {
      smallest = size;
      best = d;
      since_best = 0;
    }
    transposed(residual, gradient);
    const double next = dot(gradient, gradient);
    for (std::size_t j = 0; j < n; ++j) direction[j] = gradient[j] + next / gamma * direction[j];
    gamma = next;
  }
  return best;
}

}  // namespace

HsdeIterate on_active_bounds(const ConicModel& model, HsdeIterate at, double tol) {
  std::vector<char> fixed(model.problem.n);
  move_onto_bounds(model, at, tol, fixed);
  return at;
}

HsdeIterate with_active_rows_held(const ConicModel& model, HsdeIterate at, double tol) {
  std::vector<char> fixed(model.problem.n);
  move_onto_bounds(model, at, tol, fixed);
  const HeldRows held = held_rows(model, at, fixed);
  if (held.missed.empty()) return at;
  axpy(1.0, least_squares_step(held.rows, held.missed, model.problem.n, held.terms), at.x);
  return at;
}

std::optional<HsdeIterate> optimal_end(const ConicModel& model, const HsdeIterate& at, double tol,
                                       const std::function<bool(const HsdeIterate&)>& optimal) {
  HsdeIterate on_bounds = on_active_bounds(model, at, tol);
  if (optimal(on_bounds)) return on_bounds;
  HsdeIterate held = with_active_rows_held(model, at, tol);
  if (optimal(held)) return held;
  if (optimal(at)) return at;
  return std::nullopt;
}

}  // namespace tarsel::convex
