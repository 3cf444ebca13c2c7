#include "tarsel/convex/qp_sensitivity.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/check.h"
#include "base/extrema.h"
#include "base/format.h"
#include "tarsel/convex/qp_drivers.h"
#include "tarsel/convex/row_scaling.h"
#include "tarsel/convex/verdict.h"

namespace tarsel::convex {
namespace {

constexpr double kRegularization = 1e-10;
constexpr int kRefinementPasses = 10;
/// The share of the weighed force that the rows held may leave unbalanced as rounding.
constexpr double kAbsorbed = 1e-6;
/// The least relative multiplier of a row that the program of a change holds.
constexpr double kHeldMultiplier = 1e-10;

double largest_curvature(const ConvexProblem& problem) {
  double largest = 0.0;
  for (const Triplet& entry : problem.P) {
    largest = base::max_carrying_nan(largest, std::abs(entry.value));
  }
  return largest;
}

/// The units in which a multiplier and a slack are compared. A row g·x ≤ h with multiplier z and
/// slack s is measured along its unit normal: z·‖g‖ is a force, compared with the size of the
/// objective's gradient, and s/‖g‖ a distance, compared with the size of x. Neither ratio changes
/// when the objective or the row is rescaled.
struct ActivityScales {
  double gradient;
  double length;
};

/// The solver measures residuals in absolute terms below 1, so lengths are at least 1.
ActivityScales activity_scales(const ConvexProblem& problem, ConstSlice x) {
  const double length = base::max_carrying_nan(base::norm_inf(x), 1.0);
  const double gradient =
      base::max_carrying_nan(base::norm_inf(problem.c), largest_curvature(problem) * length);
  return {.gradient = gradient > 0.0 ? gradient : 1.0, .length = length};
}

/// At an interior-point solution the products of multipliers and slacks are all small, μ say, so in
/// units free of scale a strongly active constraint has a multiplier near 1 and a slack near μ, an
/// inactive one the reverse, and one active at a degenerate vertex, whose multiplier is 0 at the
/// optimum, both near √μ. How near depends on the units in which the solve balanced them against
/// ours and on the angles of the rows that meet there, which can set them apart by orders; so the
/// three are told apart by where the ratio of the two lies against the product, on a scale of logs
/// from −1 (inactive) through 0 (degenerate) to 1 (strongly active), halfway between.
enum class Activity { Inactive, Weak, Strong };

class ActivityTest {
 public:
  ActivityTest(ActivityScales scales, double active_tol) : scales_(scales), tol_(active_tol) {}

  /// Active where the relative multiplier z exceeds `active_tol` and the relative slack s is
  /// below z^(1/3), so that x sits on the constraint within the solve's accuracy and a step must
  /// not cross it; strongly so where s is also below z³: only then is z a force that holds x
  /// there rather than what the solve leaves of a multiplier of 0. NaN is inactive.
  [[nodiscard]] Activity operator()(double multiplier, double slack, double row_norm) const {
    const auto [z, s] = relative(multiplier, slack, row_norm);
    const auto cube = [](double v) { return v * v * v; };
    if (!(z > tol_ && z > cube(s))) return Activity::Inactive;
    return cube(z) > s ? Activity::Strong : Activity::Weak;
  }

  /// Whether the relative multiplier exceeds `active_tol`.
  [[nodiscard]] bool counts(double multiplier, double row_norm) const {
    return multiplier * row_norm / scales_.gradient > tol_;
  }

  /// The relative multiplier and the relative slack.
  [[nodiscard]] std::pair<double, double> relative(double multiplier, double slack,
                                                   double row_norm) const {
    return {multiplier * row_norm / scales_.gradient, slack / (row_norm * scales_.length)};
  }

 private:
  ActivityScales scales_;
  double tol_;
};

/// How a constraint's relative multiplier z and slack s move from one solve to another that ends
/// with their product p far smaller: as p^α, a strongly active constraint keeping its multiplier
/// (α = 0), an inactive one its slack (α = 1), and one at a degenerate vertex losing both alike
/// (α = 1/2), whatever the angles of the rows that meet there. Nothing where the product did not
/// fall a hundredfold or a value is not positive, so that the rates cannot be told.
std::optional<Activity> activity_between(std::pair<double, double> first,
                                         std::pair<double, double> second) {
  constexpr double kLeastFall = 1e-2;
  constexpr double kStrongRate = 0.25;
  constexpr double kInactiveRate = 0.75;
  const auto [z1, s1] = first;
  const auto [z2, s2] = second;
  if (!(z1 > 0.0 && s1 > 0.0 && z2 > 0.0 && s2 > 0.0)) return std::nullopt;
  const double fall = (z2 * s2) / (z1 * s1);
  if (!(fall < kLeastFall)) return std::nullopt;
  const double alpha = std::log(z2 / z1) / std::log(fall);
  if (alpha < kStrongRate) return Activity::Strong;
  return alpha > kInactiveRate ? Activity::Inactive : Activity::Weak;
}

/// A multiplier as the program of a change weighs it: that of a strongly active constraint, and 0
/// for one that is active only at a degenerate vertex, whose multiplier is 0 at the optimum.
double weight(Activity activity, double multiplier) {
  return activity == Activity::Strong && multiplier > 0.0 ? multiplier : 0.0;
}

/// The active rows of a solution: as equalities, whose right-hand sides steps do not depend on,
/// so those of the added rows are left at 0; and as the inequalities of the program of a change,
/// `local`: minimise ½dᵀPd − Σ wᵢ·gᵢ·d with A·d = Δb, g·d ≤ 0 for each active row of G, −d_j ≤ 0
/// for an active lower bound and d_j ≤ 0 for an active upper one, each weighed by its multiplier
/// wᵢ. Its b is set for each step. Of the objective's gradient at x, Px + c = −Aᵀy − Σ zᵢ·gᵢ − (the
/// inactive rows' multipliers and the dual residual), the first term is the same for every step
/// and the last are left out, as are the multipliers of the weakly active rows: all are of the
/// order of the solve's tolerance and would move x where nothing holds it, by an amount that does
/// not shrink with Δb.
struct ActiveRows {
  ConvexProblem as_equalities;
  ConvexProblem local;
  /// For each row of `as_equalities` beyond the QP's own: its weight, and the sign that takes its
  /// multiplier to one of its row of `local`, 0 for a variable with both bounds active.
  std::vector<double> weights;
  std::vector<double> orientations;
  /// The weight of each row of `local.G`.
  std::vector<double> local_weights;
};

/// The rows whose multipliers in `solution` pass `active_tol`, judged by `judged`, the same
/// solution or one to a tighter tolerance: by how their multipliers and slacks moved between the
/// two, or where that cannot be told, at `judged` alone. Without `factor_weak` the rows active
/// only at a degenerate vertex join the program of a change alone, as the rows that x sits on do.
ActiveRows active_rows(const ConvexProblem& problem, const ConvexResult& solution,
                       const ConvexResult& judged, double active_tol, bool factor_weak) {
  ActiveRows rows{.as_equalities = {.P = problem.P,
                                    .c = problem.c,
                                    .A = problem.A,
                                    .b = problem.b,
                                    .n = problem.n},
                  .local = {.P = problem.P,
                            .c = std::vector<double>(problem.n),
                            .A = problem.A,
                            .b = problem.b,
                            .n = problem.n}};
  const ActivityTest gate(activity_scales(problem, solution.x), active_tol);
  const ActivityTest test(activity_scales(problem, judged.x),
                          &judged == &solution ? active_tol : 0.0);
  const auto activity = [&](double multiplier, double slack, double judged_multiplier,
                            double judged_slack, double norm) {
    if (!gate.counts(multiplier, norm)) return Activity::Inactive;
    if (&judged != &solution) {
      const std::optional<Activity> moved =
          activity_between(gate.relative(multiplier, slack, norm),
                           test.relative(judged_multiplier, judged_slack, norm));
      if (moved) return *moved;
    }
    return test(judged_multiplier, judged_slack, norm);
  };
  std::vector<double> Gx(problem.m_ineq());
  std::vector<double> judged_Gx(problem.m_ineq());
  triplet_matvec(problem.G, solution.x, Gx);
  triplet_matvec(problem.G, judged.x, judged_Gx);
  const auto G_rows = triplets_by_row(problem.G, problem.m_ineq());
  // A row that x sits on at both solves, though its multiplier is 0 there (as where the answer was
  // put onto the row at a degenerate vertex), binds no force but must not be crossed: it joins
  // the program of a change with weight 0, not the factored rows, which it may make dependent.
  const auto sits_on = [&](double slack, double judged_slack, double norm) {
    return gate.relative(0.0, slack, norm).second <= active_tol &&
           test.relative(0.0, judged_slack, norm).second <= active_tol;
  };
  for (std::size_t i = 0; i < problem.m_ineq(); ++i) {
    const double norm = row_norm(G_rows[i]);
    const Activity row = activity(solution.z[i], problem.h[i] - Gx[i], judged.z[i],
                                  problem.h[i] - judged_Gx[i], norm);
    if (row == Activity::Inactive || (row == Activity::Weak && !factor_weak)) {
      if (row == Activity::Weak ||
          sits_on(problem.h[i] - Gx[i], problem.h[i] - judged_Gx[i], norm)) {
        append_row(G_rows[i], 0.0, rows.local.G, rows.local.h);
        rows.local_weights.push_back(0.0);
      }
      continue;
    }
    append_row(G_rows[i], 0.0, rows.as_equalities.A, rows.as_equalities.b);
    append_row(G_rows[i], 0.0, rows.local.G, rows.local.h);
    const double w = weight(row, judged.z[i]);
    for (const Triplet& entry : G_rows[i]) rows.local.c[entry.col] -= w * entry.value;
    rows.weights.push_back(w);
    rows.orientations.push_back(1.0);
    rows.local_weights.push_back(w);
  }
  for (std::size_t j = 0; j < problem.n; ++j) {
    const double x = solution.x[j];
    const double judged_x = judged.x[j];
    const Activity lower = activity(solution.z_lb[j], x - problem.lower(j), judged.z_lb[j],
                                    judged_x - problem.lower(j), 1.0);
    const Activity upper = activity(solution.z_ub[j], problem.upper(j) - x, judged.z_ub[j],
                                    problem.upper(j) - judged_x, 1.0);
    bool on_lower =
        problem.has_lower(j) && sits_on(x - problem.lower(j), judged_x - problem.lower(j), 1.0);
    bool on_upper =
        problem.has_upper(j) && sits_on(problem.upper(j) - x, problem.upper(j) - judged_x, 1.0);
    bool at_lower = lower != Activity::Inactive;
    bool at_upper = upper != Activity::Inactive;
    const auto factored = [factor_weak](Activity side) {
      return side == Activity::Strong || (side == Activity::Weak && factor_weak);
    };
    if (!factored(lower) && !factored(upper)) {
      on_lower = on_lower || at_lower;
      on_upper = on_upper || at_upper;
      if (on_lower) {
        append_unit_row(j, -1.0, 0.0, rows.local.G, rows.local.h);
        rows.local_weights.push_back(0.0);
      }
      if (on_upper) {
        append_unit_row(j, 1.0, 0.0, rows.local.G, rows.local.h);
        rows.local_weights.push_back(0.0);
      }
      continue;
    }
    // A variable held at one bound that also sits on the other cannot move.
    at_lower = at_lower || on_lower;
    at_upper = at_upper || on_upper;
    append_unit_row(j, 1.0, 0.0, rows.as_equalities.A, rows.as_equalities.b);
    const double w_lower = weight(lower, judged.z_lb[j]);
    const double w_upper = weight(upper, judged.z_ub[j]);
    if (at_lower) {
      append_unit_row(j, -1.0, 0.0, rows.local.G, rows.local.h);
      rows.local.c[j] += w_lower;
      rows.local_weights.push_back(w_lower);
    }
    if (at_upper) {
      append_unit_row(j, 1.0, 0.0, rows.local.G, rows.local.h);
      rows.local.c[j] -= w_upper;
      rows.local_weights.push_back(w_upper);
    }
    // The row +d_j = 0 carries z_ub − z_lb.
    rows.weights.push_back(at_lower ? w_lower : w_upper);
    rows.orientations.push_back(at_lower && at_upper ? 0.0 : (at_lower ? -1.0 : 1.0));
  }
  return rows;
}

/// Whether the step d meets every equality of `system` to a relative 1e-6, its right-hand side
/// being `rhs`: the active rows are then consistent with the change of b.
bool meets(const ConvexProblem& system, ConstSlice rhs, ConstSlice d) {
  constexpr double kConsistent = 1e-6;
  std::vector<double> Ad(system.m_eq());
  triplet_matvec(system.A, d, Ad);
  std::vector<double> size(system.m_eq());
  for (const Triplet& entry : system.A) {
    size[entry.row] = base::max_carrying_nan(size[entry.row], std::abs(entry.value));
  }
  const double length = base::norm_inf(d);
  for (std::size_t i = 0; i < Ad.size(); ++i) {
    const double scale = std::max(std::abs(rhs[i]), size[i] * length);
    if (!(std::abs(Ad[i] - rhs[i]) <= kConsistent * scale)) return false;
  }
  return true;
}

/// The share of a step's length along a row's normal by which it may cross the row, as rounding.
constexpr double kFeasible = 1e-9;

/// Whether the step d keeps g·d ≤ 0 for every row g of `local`'s G, to `kFeasible` of its length.
bool keeps_rows(const ConvexProblem& local, ConstSlice d) {
  std::vector<double> Gd(local.m_ineq());
  triplet_matvec(local.G, d, Gd);
  const auto G_rows = triplets_by_row(local.G, local.m_ineq());
  const double length = base::norm_inf(d);
  for (std::size_t i = 0; i < Gd.size(); ++i) {
    if (!(Gd[i] <= kFeasible * length * row_norm(G_rows[i]))) return false;
  }
  return true;
}

void scale_objective(double factor, ConvexProblem& problem) {
  for (Triplet& entry : problem.P) entry.value *= factor;
  scale(factor, problem.c);
}

/// Scales each row of the system (M, rhs) to a norm in [1, 2) and returns the factors.
std::vector<double> normalize_rows(std::vector<Triplet>& M, std::vector<double>& rhs) {
  std::vector<double> factors = unit_row_factors(M, rhs.size());
  for (Triplet& entry : M) entry.value *= factors[entry.row];
  for (std::size_t i = 0; i < rhs.size(); ++i) rhs[i] *= factors[i];
  return factors;
}

/// The units of the variables that the data set, each rounded to a power of two so that taking the
/// program and its solution there is exact: x_j = unit_j·x̂_j.
std::vector<double> variable_units(const ConvexProblem& problem) {
  std::vector<double> units = data_units(problem).unit;
  for (double& unit : units) {
    unit = unit > 0.0 && std::isfinite(unit) ? std::ldexp(1.0, std::ilogb(unit)) : 1.0;
  }
  return units;
}

/// The program with x = factor·x̂: the columns of P, A and G and the entries of c times their
/// factors, the bounds over them.
ConvexProblem with_columns_times(const ConvexProblem& problem, ConstSlice factors) {
  ConvexProblem scaled = problem;
  for (Triplet& entry : scaled.P) entry.value *= factors[entry.row] * factors[entry.col];
  for (Triplet& entry : scaled.A) entry.value *= factors[entry.col];
  for (Triplet& entry : scaled.G) entry.value *= factors[entry.col];
  for (std::size_t j = 0; j < scaled.n; ++j) scaled.c[j] *= factors[j];
  // An absent bound stays absent.
  for (std::size_t j = 0; j < scaled.lb.size(); ++j) {
    if (problem.has_lower(j)) scaled.lb[j] /= factors[j];
  }
  for (std::size_t j = 0; j < scaled.ub.size(); ++j) {
    if (problem.has_upper(j)) scaled.ub[j] /= factors[j];
  }
  return scaled;
}

/// A solution of the program as `with_columns_times` takes it.
ConvexResult with_variables_over(ConvexResult solution, ConstSlice factors) {
  for (std::size_t j = 0; j < solution.x.size(); ++j) solution.x[j] /= factors[j];
  for (std::size_t j = 0; j < solution.z_lb.size(); ++j) solution.z_lb[j] *= factors[j];
  for (std::size_t j = 0; j < solution.z_ub.size(); ++j) solution.z_ub[j] *= factors[j];
  return solution;
}

}  // namespace

SensitivitySolve solve_for_sensitivity(const ConvexProblem& problem,
                                       const ConvexSettings& settings) {
  SensitivitySolve solve{.solution = solve_qp_with_crossover(problem, settings)};
  if (solve.solution.status != ConvexStatus::Optimal ||
      !(settings.tol > SensitivitySolve::kActiveSetTolerance)) {
    return solve;
  }
  ConvexSettings tighter = settings;
  tighter.tol = SensitivitySolve::kActiveSetTolerance;
  ConvexResult solution = solve_qp_with_crossover(problem, tighter);
  if (solution.status == ConvexStatus::Optimal) solve.tighter = std::move(solution);
  return solve;
}

EqualityKkt::EqualityKkt(KktSetup kkt, std::vector<double> row_factors, double objective_factor,
                         std::size_t n)
    : kkt_(std::move(kkt)),
      row_factors_(std::move(row_factors)),
      objective_factor_(objective_factor),
      n_(n) {}

std::optional<EqualityKkt> EqualityKkt::create(const ConvexProblem& problem) {
  ConvexProblem normalized{.P = problem.P,
                           .c = std::vector<double>(problem.n),
                           .A = problem.A,
                           .b = std::vector<double>(problem.m_eq()),
                           .n = problem.n};
  const double objective_factor = objective_unit_scale(problem);
  scale_objective(objective_factor, normalized);
  std::vector<double> row_factors = normalize_rows(normalized.A, normalized.b);
  std::optional<KktSetup> kkt =
      setup_kkt(qp_model(normalized), kRegularization, BackendPolicy::Default);
  if (!kkt) return std::nullopt;
  return EqualityKkt(std::move(*kkt), std::move(row_factors), objective_factor, problem.n);
}

std::optional<EqualityKkt::Solution> EqualityKkt::solve(ConstSlice gradient, ConstSlice rhs) {
  std::vector<double> v(kkt_.dim());
  for (std::size_t j = 0; j < gradient.size(); ++j) v[j] = -gradient[j] * objective_factor_;
  for (std::size_t i = 0; i < rhs.size(); ++i) v[n_ + i] = rhs[i] * row_factors_[i];
  if (!solve_unregularized(v) || !base::all_finite(v)) return std::nullopt;
  Solution solution{
      .d = std::vector<double>(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n_)),
      .multipliers = std::vector<double>(row_factors_.size())};
  for (std::size_t i = 0; i < row_factors_.size(); ++i) {
    solution.multipliers[i] = v[n_ + i] * row_factors_[i] / objective_factor_;
  }
  return solution;
}

bool EqualityKkt::solve_unregularized(Slice v) {
  const std::vector<double> rhs(v.begin(), v.end());
  if (!kkt_.solve(v)) return false;
  const KktSystem& system = kkt_.system();
  std::vector<double> best(v.begin(), v.end());
  std::vector<double> residual(v.size());
  double smallest = base::kInfinity;
  for (int pass = 0; pass <= kRefinementPasses; ++pass) {
    // rhs − K₀·v, where K₀·v is K·v without the regularization's share.
    system.matrix().multiply_symmetric(v, residual);
    system.subtract_regularization(v.first(n_), v.subspan(n_), {}, residual);
    for (std::size_t i = 0; i < v.size(); ++i) residual[i] = rhs[i] - residual[i];
    const double size = base::norm_inf(residual);
    if (!(size < smallest)) break;
    smallest = size;
    std::ranges::copy(v, best.begin());
    if (size == 0.0 || pass == kRefinementPasses || !kkt_.solve(residual)) break;
    axpy(1.0, residual, v);
  }
  std::ranges::copy(best, v.begin());
  return true;
}

QpSensitivity::QpSensitivity(std::vector<double> units, ConvexProblem active_problem,
                             ConvexProblem local_problem, EqualityKkt kkt,
                             std::vector<double> weights, std::vector<double> orientations,
                             std::vector<double> local_weights, std::size_t m_eq)
    : units_(std::move(units)),
      active_problem_(std::move(active_problem)),
      local_problem_(std::move(local_problem)),
      kkt_(std::move(kkt)),
      weights_(std::move(weights)),
      orientations_(std::move(orientations)),
      local_weights_(std::move(local_weights)),
      m_eq_(m_eq) {}

std::optional<QpSensitivity> QpSensitivity::create(const ConvexProblem& problem,
                                                   const SensitivitySolve& solve,
                                                   double active_tol) {
  // The active set is judged, and the steps found, with the variables in the units that the data
  // set, so that each variable's slacks and multipliers are weighed in its own units.
  std::vector<double> units = variable_units(problem);
  const ConvexProblem balanced = with_columns_times(problem, units);
  const ConvexResult solution = with_variables_over(solve.solution, units);
  const std::optional<ConvexResult> tighter =
      solve.tighter ? std::optional(with_variables_over(*solve.tighter, units)) : std::nullopt;
  const auto rows_of = [&](bool factor_weak) {
    return active_rows(balanced, solution, tighter ? *tighter : solution, active_tol, factor_weak);
  };
  ActiveRows rows = rows_of(true);
  std::optional<EqualityKkt> kkt = EqualityKkt::create(rows.as_equalities);
  if (!kkt) {
    // The rows active only at a degenerate vertex can make the factored rows dependent, where
    // the solution restricted to the others is still unique: they then bound the steps alone.
    rows = rows_of(false);
    kkt = EqualityKkt::create(rows.as_equalities);
  }
  if (!kkt) return std::nullopt;
  return QpSensitivity(std::move(units), std::move(rows.as_equalities), std::move(rows.local),
                       std::move(*kkt), std::move(rows.weights), std::move(rows.orientations),
                       std::move(rows.local_weights), problem.m_eq());
}

std::optional<std::vector<double>> QpSensitivity::parametric_step(std::span<const std::size_t> pins,
                                                                  ConstSlice deltas) {
  base::check(pins.size() == deltas.size(),
              "pin_constraint_indices and deltas must have equal length");
  std::vector<double> change(active_problem_.m_eq());
  for (std::size_t k = 0; k < pins.size(); ++k) {
    if (pins[k] >= m_eq_) {
      base::fail(base::format("pin constraint index {} out of range (m_eq = {})", pins[k], m_eq_));
    }
    change[pins[k]] += deltas[k];
  }
  std::optional<EqualityKkt::Solution> held = kkt_.solve({}, change);
  if (!held) return std::nullopt;
  // Holding every active row gives the first-order change where the step meets them all and
  // leaves each multiplier of the program of a small change, wᵢ plus a small share of the change
  // of the row's multiplier, at least 0: so the rows of weight 0 must not be pulled.
  bool solves = meets(active_problem_, change, held->d) && keeps_rows(local_problem_, held->d);
  for (std::size_t k = 0; k < weights_.size() && solves; ++k) {
    solves = weights_[k] > 0.0 || orientations_[k] * held->multipliers[m_eq_ + k] >= 0.0;
  }
  std::optional<std::vector<double>> step =
      solves ? std::move(held->d) : step_leaving_rows(std::span(change).first(m_eq_));
  if (step) {
    for (std::size_t j = 0; j < step->size(); ++j) (*step)[j] *= units_[j];
  }
  return step;
}

std::optional<std::vector<double>> QpSensitivity::step_leaving_rows(ConstSlice change) {
  local_problem_.b.assign(change.begin(), change.end());
  // The programs are solved for u = d/t, with t the power of two nearest below the largest move
  // along a row's normal that the change asks for, max |Δb_i|/‖a_i‖, so that their tolerance is one
  // relative to the step.
  double length = 0.0;
  const auto A_rows = triplets_by_row(local_problem_.A, local_problem_.m_eq());
  for (std::size_t i = 0; i < A_rows.size(); ++i) {
    const double norm = row_norm(A_rows[i]);
    if (norm > 0.0) length = base::max_carrying_nan(length, std::abs(change[i]) / norm);
  }
  const double t =
      length > 0.0 && std::isfinite(length) ? std::ldexp(1.0, std::ilogb(length)) : 1.0;
  const auto G_rows = triplets_by_row(local_problem_.G, local_problem_.m_ineq());
  std::optional<std::vector<double>> feasible;
  // The step of minimise ½dᵀPd with the `forced` rows as equalities and the others as inequalities
  // is the exact step where the rows that its solve holds give one.
  const auto holding = [&](const std::vector<bool>& forced) -> std::optional<std::vector<double>> {
    ConvexProblem program{.P = local_problem_.P,
                          .c = std::vector<double>(local_problem_.n),
                          .A = local_problem_.A,
                          .b = local_problem_.b,
                          .n = local_problem_.n};
    std::vector<std::size_t> free_rows;
    for (std::size_t i = 0; i < G_rows.size(); ++i) {
      if (forced[i]) {
        append_row(G_rows[i], 0.0, program.A, program.b);
      } else {
        append_row(G_rows[i], 0.0, program.G, program.h);
        free_rows.push_back(i);
      }
    }
    scale(1.0 / t, program.b);
    ConvexResult solution = solve_qp_with_crossover(program, ConvexSettings{});
    if (solution.status != ConvexStatus::Optimal) return std::nullopt;
    // A forced row counts as held whatever its multiplier.
    std::vector<double> z(G_rows.size(), base::kInfinity);
    for (std::size_t k = 0; k < free_rows.size(); ++k) z[free_rows[k]] = solution.z[k];
    if (std::optional<std::vector<double>> step = exact_step(solution.x, z)) return step;
    scale(t, solution.x);
    if (!feasible) feasible = std::move(solution.x);
    return std::nullopt;
  };
  // While the change is small, the strongly active rows hold.
  std::vector<bool> forced(G_rows.size());
  for (std::size_t i = 0; i < G_rows.size(); ++i) forced[i] = local_weights_[i] > 0.0;
  if (std::optional<std::vector<double>> step = holding(forced)) return step;
  // Otherwise the step first minimises the weighed term: those rows whose multipliers of that
  // program exceed their slacks hold.
  ConvexProblem weighed = local_problem_;
  weighed.P.clear();
  scale(1.0 / t, weighed.b);
  const ConvexResult first = solve_qp_with_crossover(weighed, ConvexSettings{});
  if (first.status == ConvexStatus::Optimal) {
    ActivityScales scales = activity_scales(weighed, first.x);
    const double first_length = base::norm_inf(first.x);
    scales.length = first_length > 0.0 ? first_length : 1.0;
    const ActivityTest activity(scales, kHeldMultiplier);
    std::vector<double> Gu(G_rows.size());
    triplet_matvec(weighed.G, first.x, Gu);
    for (std::size_t i = 0; i < G_rows.size(); ++i) {
      forced[i] = activity(first.z[i], -Gu[i], row_norm(G_rows[i])) == Activity::Strong;
    }
    if (std::optional<std::vector<double>> step = holding(forced)) return step;
  }
  return feasible;
}

std::optional<std::vector<double>> QpSensitivity::exact_step(ConstSlice u, ConstSlice z) const {
  // The rows that a solution u = d/t of the program holds, told in units of u, are held as
  // equalities. Where their step leaves a multiplier of the program below 0, the row of the most
  // negative one is let go, and where it crosses a row left, the row crossed most is held, until
  // the step meets its rows, leaves their multipliers at least 0 and the other rows g·d ≤ 0: it is
  // then the exact solution.
  ActivityScales scales = activity_scales(local_problem_, u);
  const double u_length = base::norm_inf(u);
  scales.length = u_length > 0.0 ? u_length : 1.0;
  const ActivityTest activity(scales, kHeldMultiplier);
  const std::size_t rows = local_problem_.m_ineq();
  std::vector<double> Gd(rows);
  triplet_matvec(local_problem_.G, u, Gd);
  const auto G_rows = triplets_by_row(local_problem_.G, rows);
  std::vector<double> norms(rows);
  std::vector<bool> held(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    norms[i] = row_norm(G_rows[i]);
    held[i] = activity(z[i], -Gd[i], norms[i]) != Activity::Inactive;
  }
  for (std::size_t attempt = 0; attempt <= 2 * rows; ++attempt) {
    ConvexProblem holding{
        .P = local_problem_.P, .A = local_problem_.A, .b = local_problem_.b, .n = local_problem_.n};
    // The rows held take their weights into their multipliers; those left push with theirs.
    std::vector<double> pushed(local_problem_.n);
    std::vector<std::size_t> held_rows;
    for (std::size_t i = 0; i < rows; ++i) {
      if (held[i]) {
        append_row(G_rows[i], 0.0, holding.A, holding.b);
        held_rows.push_back(i);
      } else {
        for (const Triplet& entry : G_rows[i]) {
          pushed[entry.col] -= local_weights_[i] * entry.value;
        }
      }
    }
    std::optional<EqualityKkt> kkt = EqualityKkt::create(holding);
    if (!kkt) return std::nullopt;
    std::optional<EqualityKkt::Solution> exact = kkt->solve({}, holding.b);
    const std::vector<double> no_change(holding.m_eq());
    const std::optional<EqualityKkt::Solution> push = kkt->solve(pushed, no_change);
    if (!exact || !push || !meets(holding, holding.b, exact->d)) return std::nullopt;
    // Of a small change the weighed term comes first: the rows held must take up the push of the
    // weighed rows left, as at a degenerate vertex where the multipliers that the solve found are
    // one choice of many, up to what the solve's tolerance leaves of it. Where they do not, the
    // weighed row left that pushes hardest is held.
    std::vector<double> unabsorbed = pushed;
    transposed_triplet_matvec(holding.A, push->multipliers, unabsorbed);
    const double force = base::norm_inf(local_problem_.c);
    if (!(base::norm_inf(unabsorbed) <= kAbsorbed * force)) {
      std::optional<std::size_t> hardest;
      double largest = 0.0;
      for (std::size_t i = 0; i < rows; ++i) {
        if (!held[i] && local_weights_[i] * norms[i] > largest) {
          largest = local_weights_[i] * norms[i];
          hardest = i;
        }
      }
      if (!hardest) return std::nullopt;
      held[*hardest] = true;
      continue;
    }
    // A held row's multiplier is w + (that of the push) + a small share of that of the change:
    // it must not be below 0, nor 0 and falling. The row whose multiplier is lowest, or else
    // falls fastest, is let go.
    std::optional<std::size_t> most_negative;
    double lowest = 0.0;
    std::optional<std::size_t> fastest;
    double steepest = 0.0;
    for (std::size_t k = 0; k < held_rows.size(); ++k) {
      const std::size_t i = held_rows[k];
      const double first = (local_weights_[i] + push->multipliers[m_eq_ + k]) * norms[i];
      const double slope = exact->multipliers[m_eq_ + k] * norms[i];
      if (!(std::abs(first) > kAbsorbed * force)) {
        if (!(slope >= steepest)) {
          steepest = slope;
          fastest = i;
        }
      } else if (first < lowest) {
        lowest = first;
        most_negative = i;
      }
    }
    if (!most_negative) most_negative = fastest;
    if (most_negative) {
      held[*most_negative] = false;
      continue;
    }
    std::ranges::fill(Gd, 0.0);
    triplet_matvec(local_problem_.G, exact->d, Gd);
    const double length = base::norm_inf(exact->d);
    std::optional<std::size_t> most_crossed;
    double farthest = kFeasible * length;
    for (std::size_t i = 0; i < rows; ++i) {
      if (!held[i] && !(Gd[i] / norms[i] <= farthest)) {
        farthest = Gd[i] / norms[i];
        most_crossed = i;
      }
    }
    if (!most_crossed) return std::move(exact->d);
    held[*most_crossed] = true;
  }
  return std::nullopt;
}

ConvexProblem QpSensitivity::active_problem_as_given() const {
  std::vector<double> inverse(units_.size());
  for (std::size_t j = 0; j < units_.size(); ++j) inverse[j] = 1.0 / units_[j];
  return with_columns_times(active_problem_, inverse);
}

std::optional<RowMatrix> QpSensitivity::null_space(const ConvexProblem& active, double rank_tol) {
  const std::size_t n = active.n;
  RowMatrix gram(n, n);
  // Rows of unit norm, so that the rank does not depend on the units of each row.
  for (const std::vector<Triplet>& row : triplets_by_row(active.A, active.m_eq())) {
    const double norm = row_norm(row);
    if (!(norm > 0.0)) continue;
    for (const Triplet& left : row) {
      for (const Triplet& right : row) {
        gram(left.col, right.col) += left.value / norm * (right.value / norm);
      }
    }
  }
  const std::optional<Spectrum> JtJ = spectrum(gram);
  if (!JtJ) return std::nullopt;
  const double threshold = n == 0 ? 0.0 : rank_tol * std::max(JtJ->values.back(), 0.0);
  const auto rank = std::ranges::count_if(JtJ->values, [&](double v) { return v > threshold; });
  RowMatrix basis(n - static_cast<std::size_t>(rank), n);
  std::copy_n(JtJ->vectors.values().begin(), basis.values().size(), basis.values().begin());
  return basis;
}

std::optional<ReducedHessian> QpSensitivity::reduced_hessian(double rank_tol) const {
  // Z and ZᵀPZ are in the caller's units of x.
  const ConvexProblem active = active_problem_as_given();
  const std::optional<RowMatrix> basis = null_space(active, rank_tol);
  if (!basis) return std::nullopt;
  RowMatrix P(active.n, active.n);
  for (const auto& [row, col, value] : active.P) {
    P(row, col) += value;
    if (row != col) P(col, row) += value;
  }
  RowMatrix reduced = congruence(*basis, P);
  std::optional<Spectrum> curvature = spectrum(reduced);
  if (!curvature) return std::nullopt;
  return ReducedHessian{std::move(reduced), std::move(*curvature)};
}

}  // namespace tarsel::convex
