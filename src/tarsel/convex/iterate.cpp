#include "tarsel/convex/iterate.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "base/extrema.h"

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

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);
/// How often rows of negative multipliers are let go before the multipliers are given up.
constexpr int kLetGoRounds = 8;
/// The most passes of conjugate gradients that the held point, and apart from it its multipliers,
/// may take.
constexpr int kMostPasses = 500;

/// The rows of one entry that hold each variable at its bound, one of a negative entry (a lower
/// bound) and one of a positive entry (an upper bound), or `kNone`.
struct Fixings {
  explicit Fixings(std::size_t n) : lower(n, kNone), upper(n, kNone) {}
  [[nodiscard]] bool fixed(std::size_t j) const { return lower[j] != kNone || upper[j] != kNone; }
  std::vector<std::size_t> lower;
  std::vector<std::size_t> upper;
};

/// Moves onto its bound each variable that a row of its own holds there (see `on_active_bounds`)
/// and notes that row in `fixings`.
void move_onto_bounds(const ConicModel& model, HsdeIterate& at, double tol, Fixings& fixings) {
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
      (g < 0.0 ? fixings.lower : fixings.upper)[j] = i;
    }
  }
}

/// The rows that the point is to hold exactly, restricted to the variables that are not fixed,
/// each divided by its Euclidean norm there, and what they miss by at x: the equality rows and
/// the inequality rows of more than one entry whose multiplier exceeds their slack or that x meets
/// within `tol` of their terms. Where the costs span many orders, the multipliers of the rows that
/// serve the small ones stay below their slacks until μ is as small as the square of those costs.
/// Such a row whose variables are all fixed holds with them, and is only listed.
struct HeldRows {
  SparseRows rows;
  std::vector<double> missed;
  /// The largest row's terms at x, Σ_j |m_ij·x_j| + |τ·rhs_i|, over its norm.
  double terms = 0.0;
  /// For each held row its index in A, or m_eq + its index in G, and its norm.
  std::vector<std::size_t> index;
  std::vector<double> norm;
  /// The active rows of G whose variables are all fixed.
  std::vector<std::size_t> pinned;
  /// For each held row the size of its terms over its norm, and whether every held row misses by
  /// no more than `tol` of that at the held point.
  std::vector<double> size;
  bool holds = true;
};

HeldRows held_rows(const ConicModel& model, const HsdeIterate& at, const Fixings& fixings,
                   double tol) {
  HeldRows held;
  const auto take = [&](const SparseRows& M, std::size_t i, double rhs, std::size_t index,
                        bool active) {
    const auto begin = static_cast<std::size_t>(M.starts[i]);
    const auto end = static_cast<std::size_t>(M.starts[i + 1]);
    double missed = at.tau * rhs;
    double terms = std::abs(missed);
    double size_of_x = 0.0;
    double norm = 0.0;
    for (std::size_t k = begin; k < end; ++k) {
      const auto j = static_cast<std::size_t>(M.cols[k]);
      missed -= M.values[k] * at.x[j];
      size_of_x += std::abs(M.values[k] * at.x[j]);
      if (!fixings.fixed(j)) norm = std::hypot(norm, M.values[k]);
    }
    const double size = std::max(terms, size_of_x);
    terms += size_of_x;
    if (!active && !(std::abs(missed) <= tol * size)) return;
    if (norm == 0.0 && &M == &model.G) held.pinned.push_back(i);
    if (!(norm > 0.0) || !std::isfinite(norm) || !std::isfinite(missed)) return;
    held.terms = std::max(held.terms, terms / norm);
    for (std::size_t k = begin; k < end; ++k) {
      const auto j = static_cast<std::size_t>(M.cols[k]);
      if (!fixings.fixed(j)) held.rows.add(j, M.values[k] / norm);
    }
    held.rows.close_row();
    held.missed.push_back(missed / norm);
    held.index.push_back(index);
    held.norm.push_back(norm);
    held.size.push_back(size / norm);
  };
  const ConvexProblem& problem = model.problem;
  for (std::size_t i = 0; i < problem.m_eq(); ++i) take(model.A, i, problem.b[i], i, true);
  for (std::size_t i = 0; i < problem.m_ineq(); ++i) {
    const bool single = model.G.starts[i + 1] - model.G.starts[i] <= 1;
    if (!single) take(model.G, i, problem.h[i], problem.m_eq() + i, at.z[i] > at.s[i]);
  }
  return held;
}

/// v = M·d and w = Mᵀ·u for a matrix in compressed rows.
void multiply(const SparseRows& M, ConstSlice d, Slice v) {
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = M.row_dot(i, d);
}

void multiply_transposed(const SparseRows& M, ConstSlice u, Slice w) {
  std::ranges::fill(w, 0.0);
  for (std::size_t i = 0; i < u.size(); ++i) {
    for (auto k = static_cast<std::size_t>(M.starts[i]);
         k < static_cast<std::size_t>(M.starts[i + 1]); ++k) {
      w[static_cast<std::size_t>(M.cols[k])] += M.values[k] * u[i];
    }
  }
}

/// The shortest d with L·d = r in the least-squares sense, for L given by `apply` (d ↦ L·d) and
/// `apply_transposed`, by conjugate gradients on the normal equations from d = 0, kept at the
/// smallest ‖r − L·d‖∞ met. They stop where that is at the rounding of `terms`, where it has not
/// halved for a while, or where `passes` are spent; each takes one from it.
template <typename Apply, typename ApplyTransposed>
std::vector<double> least_squares_step(Apply apply, ApplyTransposed apply_transposed, ConstSlice r,
                                       std::size_t unknowns, double terms, int& passes) {
  constexpr int kPatience = 20;
  const double attainable = std::numeric_limits<double>::epsilon() * terms;
  std::vector<double> d(unknowns);
  std::vector<double> best(unknowns);
  std::vector<double> residual(r.begin(), r.end());
  std::vector<double> gradient(unknowns);
  std::vector<double> direction(unknowns);
  std::vector<double> image(r.size());
  apply_transposed(residual, gradient);
  direction = gradient;
  double gamma = dot(gradient, gradient);
  double smallest = base::norm_inf(residual);
  double halved = smallest;
  int since_best = 0;
  for (; passes > 0 && gamma > 0.0 && smallest > attainable && since_best < kPatience; --passes) {
    apply(direction, image);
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
    }
    if (smallest <= 0.5 * halved) {
      halved = smallest;
      since_best = 0;
    }
    apply_transposed(residual, gradient);
    const double next = dot(gradient, gradient);
    for (std::size_t j = 0; j < unknowns; ++j) {
      direction[j] = gradient[j] + next / gamma * direction[j];
    }
    gamma = next;
  }
  return best;
}

/// The second point of `optimal_end`, with the rows that it holds and the variables that it
/// fixes.
struct HeldPoint {
  HsdeIterate at;
  Fixings fixings;
  HeldRows held;
};

HeldPoint held_point(const ConicModel& model, HsdeIterate at, double tol) {
  Fixings fixings(model.problem.n);
  move_onto_bounds(model, at, tol, fixings);
  HeldRows held = held_rows(model, at, fixings, tol);
  if (!held.missed.empty()) {
    const SparseRows& M = held.rows;
    int passes = kMostPasses;
    const std::vector<double> step =
        least_squares_step([&M](ConstSlice d, Slice v) { multiply(M, d, v); },
                           [&M](ConstSlice u, Slice w) { multiply_transposed(M, u, w); },
                           held.missed, model.problem.n, held.terms, passes);
    std::vector<double> moved(held.missed.size());
    multiply(M, step, moved);
    for (std::size_t k = 0; k < moved.size(); ++k) {
      held.holds = held.holds && std::abs(held.missed[k] - moved[k]) <= tol * held.size[k];
    }
    axpy(1.0, step, at.x);
  }
  return {.at = std::move(at), .fixings = std::move(fixings), .held = std::move(held)};
}

/// The multipliers of the held rows that meet the dual rows of the free variables, M'·w = r, as
/// the shortest solution in the least-squares sense. A degenerate vertex holds more rows than its
/// multipliers need, and the shortest solution can give some of them a negative one: those rows are
/// let go, at 0, and the rest solved again.
std::vector<double> held_multipliers(const HeldRows& held, ConstSlice r, double terms,
                                     std::size_t m_eq) {
  const SparseRows& M = held.rows;
  std::vector<double> keep(held.missed.size(), 1.0);
  std::vector<double> kept(keep.size());
  std::vector<double> w;
  int passes = kMostPasses;
  for (int round = 0; round < kLetGoRounds && passes > 0; ++round) {
    w = least_squares_step(
        [&](ConstSlice u, Slice v) {
          for (std::size_t k = 0; k < u.size(); ++k) kept[k] = u[k] * keep[k];
          multiply_transposed(M, kept, v);
        },
        [&](ConstSlice d, Slice v) {
          multiply(M, d, v);
          for (std::size_t k = 0; k < v.size(); ++k) v[k] *= keep[k];
        },
        r, held.missed.size(), terms, passes);
    bool let_go = false;
    for (std::size_t k = 0; k < w.size(); ++k) {
      if (held.index[k] >= m_eq && w[k] < 0.0) {
        keep[k] = 0.0;
        let_go = true;
      }
    }
    if (!let_go) break;
  }
  for (std::size_t k = 0; k < w.size(); ++k) w[k] *= keep[k];
  return w;
}

/// Sets the multipliers of the pinned rows, from their old values `pinned`, and of the rows that
/// fix a variable, where `at` holds those of the held rows and 0 elsewhere. A fixed variable's
/// dual row r_j(t) + g·z = 0, with the pinned rows at t times their old multipliers, is met by the
/// multiplier z = −r_j(t)/g ≥ 0 of a row that holds it from below (g < 0) where r_j(t) ≥ 0, and of
/// one that holds it from above where r_j(t) ≤ 0: a variable held from one side only asks for the
/// share t that gives r_j its sign, and the least share that all of them ask for is taken.
void set_fixing_multipliers(const ConicModel& model, const Fixings& fixings, const HeldRows& held,
                            ConstSlice pinned, HsdeIterate& at) {
  const ConvexProblem& problem = model.problem;
  const std::size_t n = problem.n;
  std::vector<double> base(n);
  std::vector<double> Ax(problem.m_eq());
  std::vector<double> Gx(problem.m_ineq());
  std::vector<double> Gtz(n);
  std::vector<double> Px(n);
  model.A.multiply_both_ways(std::vector<double>(n), at.y, Ax, base);
  model.G.multiply_both_ways(std::vector<double>(n), at.z, Gx, Gtz);
  model.P.multiply_symmetric(at.x, Px);
  for (std::size_t j = 0; j < n; ++j) base[j] += Gtz[j] + Px[j] + at.tau * problem.c[j];
  std::vector<double> pull(n);
  for (std::size_t k = 0; k < pinned.size(); ++k) {
    const std::size_t i = held.pinned[k];
    for (auto e = static_cast<std::size_t>(model.G.starts[i]);
         e < static_cast<std::size_t>(model.G.starts[i + 1]); ++e) {
      pull[static_cast<std::size_t>(model.G.cols[e])] += model.G.values[e] * pinned[k];
    }
  }
  const auto entry = [&model](std::size_t i) {
    return model.G.values[static_cast<std::size_t>(model.G.starts[i])];
  };
  double share = 0.0;
  for (std::size_t j = 0; j < n; ++j) {
    if (fixings.fixed(j) && (fixings.lower[j] == kNone || fixings.upper[j] == kNone)) {
      const double side = fixings.lower[j] != kNone ? 1.0 : -1.0;
      const double at_zero = side * base[j];
      const double rate = side * pull[j];
      if (at_zero < 0.0) share = rate > 0.0 ? std::max(share, std::min(1.0, -at_zero / rate)) : 1.0;
    }
  }
  for (std::size_t k = 0; k < pinned.size(); ++k) at.z[held.pinned[k]] = share * pinned[k];
  for (std::size_t j = 0; j < n; ++j) {
    const double r = base[j] + share * pull[j];
    if (fixings.lower[j] != kNone && (r >= 0.0 || fixings.upper[j] == kNone)) {
      at.z[fixings.lower[j]] = std::max(-r / entry(fixings.lower[j]), 0.0);
    } else if (fixings.upper[j] != kNone) {
      at.z[fixings.upper[j]] = std::max(-r / entry(fixings.upper[j]), 0.0);
    }
  }
}

/// The multipliers of `point` found afresh from its active rows: those of the held rows from the
/// free variables' rows of the dual, Px + τ·c + Aᵀy + Gᵀz = 0 (`held_multipliers`); those of the
/// pinned rows and of the rows that fix a variable from the fixed variables' rows
/// (`set_fixing_multipliers`); every other multiplier at 0. Where the program has no strictly
/// feasible point, the multipliers of the rows that pin its variables can grow along a direction
/// of the dual's optimal set without bound, and their rounding then swamps the dual rows of the
/// other variables and the dual objective. Negative multipliers are put at 0; the caller's judge
/// decides.
HsdeIterate with_fresh_multipliers(const ConicModel& model, HeldPoint point) {
  const ConvexProblem& problem = model.problem;
  const std::size_t m_eq = problem.m_eq();
  HsdeIterate& at = point.at;
  const HeldRows& held = point.held;
  std::vector<double> gradient(problem.n);
  model.P.multiply_symmetric(at.x, gradient);
  axpy(at.tau, problem.c, gradient);
  double terms = 0.0;
  for (std::size_t j = 0; j < problem.n; ++j) {
    if (point.fixings.fixed(j)) gradient[j] = 0.0;
    terms = std::max(terms, std::abs(gradient[j]));
  }
  scale(-1.0, gradient);
  const std::vector<double> w = held_multipliers(held, gradient, terms, m_eq);
  std::vector<double> pinned(held.pinned.size());
  for (std::size_t k = 0; k < pinned.size(); ++k) pinned[k] = at.z[held.pinned[k]];
  std::ranges::fill(at.y, 0.0);
  std::ranges::fill(at.z, 0.0);
  for (std::size_t k = 0; k < w.size(); ++k) {
    const double multiplier = w[k] / held.norm[k];
    if (held.index[k] < m_eq) {
      at.y[held.index[k]] = multiplier;
    } else {
      at.z[held.index[k] - m_eq] = std::max(multiplier, 0.0);
    }
  }
  set_fixing_multipliers(model, point.fixings, held, pinned, at);
  return std::move(point.at);
}

/// `at` with the residual in the dual, r_j = (Px + τ·c + Aᵀy + Gᵀz)_j, of each variable whose
/// entries of c and P all lie below `tol` of the copy's objective (whose largest entry is near 1)
/// taken up by the multiplier of a row of its own, on the side that r_j asks for: its lower bound
/// (a row of a negative entry) where r_j > 0, its upper bound where r_j < 0; or nothing where no
/// such residual is taken up. A variable that the large costs leave free inside its box, of a cost
/// that the copy does not resolve, with every row it has a term in inactive, needs multipliers of
/// that cost's size, and its dual row misses by its whole terms. The bound's multiplier meets it
/// and adds its product with the bound's slack to the complementarity, which the caller's judge
/// holds against the objective's terms: a cost that matters there is rejected. The other
/// variables' dual rows are left as the copy resolves them.
std::optional<HsdeIterate> with_bound_multipliers(const ConicModel& model, HsdeIterate at,
                                                  double tol) {
  const ConvexProblem& problem = model.problem;
  const std::size_t n = problem.n;
  std::vector<bool> unseen(n);
  for (std::size_t j = 0; j < n; ++j) unseen[j] = std::abs(problem.c[j]) < tol;
  for (const Triplet& entry : problem.P) {
    if (!(std::abs(entry.value) < tol)) unseen[entry.row] = unseen[entry.col] = false;
  }
  Fixings rows(n);
  for (std::size_t i = 0; i < problem.m_ineq(); ++i) {
    const auto first = static_cast<std::size_t>(model.G.starts[i]);
    if (static_cast<std::size_t>(model.G.starts[i + 1]) != first + 1) continue;
    const double g = model.G.values[first];
    const auto j = static_cast<std::size_t>(model.G.cols[first]);
    if (!(g != 0.0) || !unseen[j]) continue;
    std::size_t& row = (g < 0.0 ? rows.lower : rows.upper)[j];
    if (row == kNone || at.s[i] < at.s[row]) row = i;
  }
  std::vector<double> r(n);
  std::vector<double> Ax(problem.m_eq());
  std::vector<double> Gx(problem.m_ineq());
  std::vector<double> Gtz(n);
  model.A.multiply_both_ways(std::vector<double>(n), at.y, Ax, r);
  model.G.multiply_both_ways(std::vector<double>(n), at.z, Gx, Gtz);
  std::vector<double> Px(n);
  model.P.multiply_symmetric(at.x, Px);
  bool taken = false;
  for (std::size_t j = 0; j < n; ++j) {
    const double residual = r[j] + Gtz[j] + Px[j] + at.tau * problem.c[j];
    const std::size_t i = residual > 0.0 ? rows.lower[j] : rows.upper[j];
    if (!(residual != 0.0) || i == kNone) continue;
    at.z[i] += -residual / model.G.values[static_cast<std::size_t>(model.G.starts[i])];
    taken = true;
  }
  if (!taken) return std::nullopt;
  return at;
}

/// Whether c and P are 0: the program asks for a feasible point only.
bool has_no_objective(const ConvexProblem& problem) {
  return std::ranges::all_of(problem.c, [](double c) { return c == 0.0; }) &&
         std::ranges::all_of(problem.P, [](const Triplet& entry) { return entry.value == 0.0; });
}

}  // namespace

namespace {

/// Whether row i is held beyond doubt, in the copy's units: its slack over its multiplier below
/// √μ, μ = sᵀz/m the barrier. A row that the costs hold has a multiplier of their size, near 1,
/// and a slack near μ; a variable that they leave free, at the centre of their optimal face, has
/// both near √μ, or a slack far above μ and a multiplier below it wherever the face lets it lie off
/// its bound.
bool held_beyond_doubt(const HsdeIterate& at, std::size_t i, double root_of_mu) {
  return at.s[i] < root_of_mu * at.z[i];
}

double root_of_barrier(const HsdeIterate& at) {
  if (at.s.empty()) return 0.0;
  return std::sqrt(dot(at.s, at.z) / static_cast<double>(at.s.size())) / at.tau;
}

}  // namespace

bool sees_no_cost_off_its_bounds(const ConicModel& model, const HsdeIterate& at, double tol) {
  const ConvexProblem& problem = model.problem;
  const double root_of_mu = root_of_barrier(at);
  std::vector<bool> held(problem.n, false);
  for (std::size_t i = 0; i < problem.m_ineq(); ++i) {
    const auto first = static_cast<std::size_t>(model.G.starts[i]);
    if (static_cast<std::size_t>(model.G.starts[i + 1]) != first + 1) continue;
    if (held_beyond_doubt(at, i, root_of_mu))
      held[static_cast<std::size_t>(model.G.cols[first])] = true;
  }
  if (std::ranges::all_of(held, [](bool b) { return b; })) return false;
  for (std::size_t j = 0; j < problem.n; ++j) {
    if (!held[j] && !(std::abs(problem.c[j]) < tol)) return false;
  }
  return std::ranges::all_of(problem.P, [&](const Triplet& entry) {
    return (held[entry.row] && held[entry.col]) || std::abs(entry.value) < tol;
  });
}

HsdeIterate with_held_multipliers(HsdeIterate at) {
  const double root_of_mu = root_of_barrier(at);
  for (std::size_t i = 0; i < at.z.size(); ++i) {
    if (!held_beyond_doubt(at, i, root_of_mu)) at.z[i] = 0.0;
  }
  // A held row's multiplier exceeds μ^¼; an equality's below that is the barrier's.
  const double level = std::sqrt(root_of_mu) * at.tau;
  for (double& y : at.y) {
    if (!(std::abs(y) > level)) y = 0.0;
  }
  return at;
}

HsdeIterate on_active_bounds(const ConicModel& model, HsdeIterate at, double tol) {
  Fixings fixings(model.problem.n);
  move_onto_bounds(model, at, tol, fixings);
  return at;
}

std::optional<HsdeIterate> optimal_end(const ConicModel& model, const HsdeIterate& at, double tol,
                                       const std::function<bool(const HsdeIterate&)>& optimal) {
  HsdeIterate on_bounds = on_active_bounds(model, at, tol);
  if (optimal(on_bounds)) return on_bounds;
  HeldPoint held = held_point(model, at, tol);
  if (optimal(held.at)) return std::move(held.at);
  if (optimal(at)) return at;
  if (has_no_objective(model.problem)) {
    // Every feasible point is optimal, with multipliers of 0: those of the iterate are of the size
    // of its barrier, and the dual objective bᵀy + hᵀz that they make is all of the gap's terms.
    for (HsdeIterate* point : {&on_bounds, &held.at}) {
      std::ranges::fill(point->y, 0.0);
      std::ranges::fill(point->z, 0.0);
      if (optimal(*point)) return std::move(*point);
    }
    return std::nullopt;
  }
  std::optional<HsdeIterate> fresh;
  if (held.held.holds) {
    fresh = with_fresh_multipliers(model, HeldPoint(held));
    if (optimal(*fresh)) return fresh;
  }
  // Where the dual rows of costs that the copy does not resolve are all that fail. Where every
  // variable off its bounds has such a cost, the loop solves their face instead, so that they
  // decide the point.
  if (sees_no_cost_off_its_bounds(model, at, tol)) return std::nullopt;
  for (const HsdeIterate* point :
       std::initializer_list<const HsdeIterate*>{&on_bounds, &held.at, &at}) {
    std::optional<HsdeIterate> met = with_bound_multipliers(model, *point, tol);
    if (met && optimal(*met)) return met;
  }
  if (fresh) {
    std::optional<HsdeIterate> met = with_bound_multipliers(model, *fresh, tol);
    if (met && optimal(*met)) return met;
  }
  return std::nullopt;
}

}  // namespace tarsel::convex
